// The installer engine as keltconform drives it: a package copied with the
// module under test put into its Binary table, and the engine's install,
// repair, upgrade and removal of it with a verbose log, without UI.
#pragma once

#include <string>
#include <vector>

namespace keltconform {

struct PackageInfo {
    std::wstring productCode;
    std::wstring upgradeCode;
    std::wstring productName;
};

// Copies source to target and replaces the stream of the Binary row
// "keltinst.dll" (when the package has one) with the file at dll. Reads the
// package's codes and name. False with a problem text on failure.
bool PreparePackage(const std::wstring& source, const std::wstring& target, const std::wstring& dll,
                    PackageInfo& info, std::wstring& problem);

// The package's codes and name, read without changing it. False with a
// problem text when it cannot be opened or has no ProductCode.
bool ReadPackageInfo(const std::wstring& package, PackageInfo& info, std::wstring& problem);

// MsiInstallProductW of the package with the command line, logging verbosely
// to log, in a process of its own (keltconform started again, see
// EngineStepMain) that is ended with all it started after seconds. False with
// the problem when it cannot start or was ended; else result is the engine's.
bool RunInstaller(const std::wstring& package, const std::wstring& commandLine, const std::wstring& log,
                  unsigned seconds, unsigned& result, std::wstring& problem);
// The removal of an installed product (MsiConfigureProductExW to absent), the
// same way.
bool RemoveInstalledProduct(const std::wstring& productCode, const std::wstring& log, unsigned seconds,
                            unsigned& result, std::wstring& problem);

// The process of an engine step: "keltconform.exe --engine-step install
// PACKAGE LOG COMMANDLINE" or "... remove PRODUCT LOG". Its exit code is the
// engine's result; 87 (invalid parameter) for another form.
inline constexpr const wchar_t* kEngineStepOption = L"--engine-step";
int EngineStepMain(int argc, wchar_t** argv);

// The versions of the registered products called name, sorted.
std::wstring RegisteredVersions(const std::wstring& name);

// The product codes of the registered products called name.
std::vector<std::wstring> RegisteredProductCodes(const std::wstring& name);

// The product code of a package, read without changing it; empty when it cannot be read.
std::wstring PackageProductCode(const std::wstring& package);
// The codes of the package's components (its Component table), at most 1024.
std::vector<std::wstring> PackageComponentCodes(const std::wstring& package);

// Copies the engine keeps of the kit's packages and module: packages (.msi)
// in its cache folder, modules of custom actions (.tmp) in the temporary
// folders, found by their MD5 digests (as FileMd5Text gives them). Only files
// with one of digests are deleted; a file that cannot be deleted is added to
// problems.
void RemoveCachedCopies(const std::vector<std::wstring>& digests, std::vector<std::wstring>& problems);

// WinINet's cache entries whose address starts with prefix ("http://127.0.0.1:PORT/").
void RemoveUrlCacheEntries(const std::wstring& prefix);

}  // namespace keltconform
