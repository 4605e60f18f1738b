/*
 * Prepares packages with the module under test, runs the Windows Installer on them and clears away
 * what the runs leave in caches. PreparePackage edits a copy of the package and reads it back.
 * RunInstaller and RemoveInstalledProduct do not call the engine themselves: RunEngineStep starts
 * this program again, EngineStepMain makes the installer call in that child, and the child's exit
 * code comes back as the result. The other functions query registered products and packages, or
 * delete cached files whose digest or address prefix marks them as the kit's.
 */
#include "installer.h"

#include <windows.h>

#include <msi.h>
#include <msiquery.h>
#include <wininet.h>

#include "child_process.h"
#include "files.h"
#include "win32/handles.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace keltconform {

namespace {

constexpr const wchar_t* kModuleBinary = L"keltconform.dll";

// size goes in as the buffer's length and comes back as the string's, without its end. A string
// that does not fit in 1023 characters fails the call and gives an empty one, as a field that
// cannot be read does.
std::wstring RecordString(MSIHANDLE record, unsigned field)
{
    wchar_t buffer[1024] = {};
    DWORD size = 1024;
    if (MsiRecordGetStringW(record, field, buffer, &size) != ERROR_SUCCESS)
        return {};
    return std::wstring(buffer, size);
}

// The name is bound to the query's ? through a record, so it needs no quoting. Empty means that
// the property is missing or could not be read; the two are not told apart.
std::wstring PropertyOf(MSIHANDLE database, const wchar_t* name)
{
    PMSIHANDLE view;
    if (MsiDatabaseOpenViewW(database, L"SELECT `Value` FROM `Property` WHERE `Property` = ?", &view) !=
        ERROR_SUCCESS)
        return {};
    PMSIHANDLE parameters = MsiCreateRecord(1);
    MsiRecordSetStringW(parameters, 1, name);
    if (MsiViewExecute(view, parameters) != ERROR_SUCCESS)
        return {};
    PMSIHANDLE record;
    if (MsiViewFetch(view, &record) != ERROR_SUCCESS)
        return {};
    return RecordString(record, 1);
}

// Tells whether the package carries the module at all. A package without a Binary table fails the
// query and counts as one that does not.
bool HasModuleBinary(MSIHANDLE database)
{
    PMSIHANDLE view;
    if (MsiDatabaseOpenViewW(database, L"SELECT `Name` FROM `Binary` WHERE `Name` = 'keltinst.dll'", &view) !=
            ERROR_SUCCESS ||
        MsiViewExecute(view, 0) != ERROR_SUCCESS)
        return false;
    PMSIHANDLE record;
    return MsiViewFetch(view, &record) == ERROR_SUCCESS;
}

std::uint64_t FileSize(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return 0;
    // The size comes in two halves: high 1 and low 5 give 4294967301. A file that cannot be read
    // gives 0, which ModuleStreamIs does not accept as a match.
    return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Reads the package back: its module stream holds as many bytes as the module.
bool ModuleStreamIs(const std::wstring& package, const std::wstring& dll, std::wstring& problem)
{
    PMSIHANDLE database;
    PMSIHANDLE view;
    PMSIHANDLE record;
    UINT rc = MsiOpenDatabaseW(package.c_str(), MSIDBOPEN_READONLY, &database);
    if (rc == ERROR_SUCCESS)
        rc = MsiDatabaseOpenViewW(database, L"SELECT `Data` FROM `Binary` WHERE `Name` = 'keltconform.dll'", &view);
    if (rc == ERROR_SUCCESS)
        rc = MsiViewExecute(view, 0);
    if (rc == ERROR_SUCCESS)
        rc = MsiViewFetch(view, &record);
    const std::uint64_t stored = rc == ERROR_SUCCESS ? MsiRecordDataSize(record, 1) : 0;
    // Lengths are compared, not contents. Without the test for 0, an empty stream would match a
    // module whose size could not be read.
    if (rc == ERROR_SUCCESS && stored == FileSize(dll) && stored != 0)
        return true;
    problem = package + L" does not hold the module under test after writing it (" + std::to_wstring(stored) +
              L" bytes stored, error " + std::to_wstring(rc) + L")";
    return false;
}

// Copies the package and writes the module under test into the copy.
bool WritePackage(const std::wstring& source, const std::wstring& target, const std::wstring& dll, PackageInfo& info,
                  bool& replaced, std::wstring& problem)
{
    // FALSE lets the copy overwrite a target that is already there.
    if (!CopyFileW(source.c_str(), target.c_str(), FALSE)) {
        problem = L"cannot copy " + source + L" (" + std::to_wstring(GetLastError()) + L")";
        return false;
    }
    // The copy takes over the source's attributes; a read-only one could not be opened for
    // writing.
    SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
    replaced = false;
    PMSIHANDLE database;
    // Changes in this mode reach the file only with MsiDatabaseCommit, so a return before it
    // leaves the plain copy of the source.
    UINT rc = MsiOpenDatabaseW(target.c_str(), MSIDBOPEN_TRANSACT, &database);
    if (rc != ERROR_SUCCESS) {
        problem = L"cannot open " + target + L" as a package (" + std::to_wstring(rc) + L")";
        return false;
    }
    if (HasModuleBinary(database)) {
        // The module under test goes in as a Binary row of its own, which the
        // module's custom actions then name: Wine's engine leaves the stream of
        // an updated or re-inserted row as it was, without an error.
        PMSIHANDLE rename;
        rc = MsiDatabaseOpenViewW(database,
                                  L"UPDATE `CustomAction` SET `Source` = 'keltconform.dll' WHERE `Source` = 'keltinst.dll'",
                                  &rename);
        // From here each step runs only if the one before succeeded, and rc keeps the first error
        // for the message below.
        if (rc == ERROR_SUCCESS)
            rc = MsiViewExecute(rename, 0);
        PMSIHANDLE insert;
        if (rc == ERROR_SUCCESS)
            rc = MsiDatabaseOpenViewW(database, L"INSERT INTO `Binary` (`Name`, `Data`) VALUES (?, ?)", &insert);
        PMSIHANDLE record = MsiCreateRecord(2);
        if (rc == ERROR_SUCCESS)
            rc = MsiRecordSetStringW(record, 1, kModuleBinary);
        // Loads the module's file into the record's second field, the row's Data.
        if (rc == ERROR_SUCCESS)
            rc = MsiRecordSetStreamW(record, 2, dll.c_str());
        if (rc == ERROR_SUCCESS)
            rc = MsiViewExecute(insert, record);
        if (rc != ERROR_SUCCESS) {
            problem = L"cannot put " + dll + L" into " + target + L" (" + std::to_wstring(rc) + L")";
            return false;
        }
        replaced = true;
    }
    // Read through the open database, before the commit; an empty product code is reported only
    // after it.
    info.productCode = PropertyOf(database, L"ProductCode");
    info.upgradeCode = PropertyOf(database, L"UpgradeCode");
    info.productName = PropertyOf(database, L"ProductName");
    rc = MsiDatabaseCommit(database);
    if (rc != ERROR_SUCCESS) {
        problem = L"cannot write " + target + L" (" + std::to_wstring(rc) + L")";
        return false;
    }
    if (info.productCode.empty()) {
        problem = target + L" has no ProductCode";
        return false;
    }
    return true;
}

}  // namespace

bool PreparePackage(const std::wstring& source, const std::wstring& target, const std::wstring& dll,
                    PackageInfo& info, std::wstring& problem)
{
    bool replaced = false;
    if (!WritePackage(source, target, dll, info, replaced, problem))
        return false;
    // The check opens the file anew, so WritePackage has to be over: its handles are closed when
    // it returns. A package without the module was copied unchanged and has nothing to check.
    return !replaced || ModuleStreamIs(target, dll, problem);
}

bool ReadPackageInfo(const std::wstring& package, PackageInfo& info, std::wstring& problem)
{
    PMSIHANDLE database;
    const UINT rc = MsiOpenDatabaseW(package.c_str(), MSIDBOPEN_READONLY, &database);
    if (rc != ERROR_SUCCESS) {
        problem = L"cannot open " + package + L" as a package (" + std::to_wstring(rc) + L")";
        return false;
    }
    info.productCode = PropertyOf(database, L"ProductCode");
    info.upgradeCode = PropertyOf(database, L"UpgradeCode");
    info.productName = PropertyOf(database, L"ProductName");
    // Only the product code is required; the upgrade code and the name may come back empty.
    if (info.productCode.empty()) {
        problem = package + L" has no ProductCode";
        return false;
    }
    return true;
}

namespace {

// Both settings hold for the whole calling process, which is why they are made in the child that
// EngineStepMain runs in. The last argument 0 asks for no appending: an existing log is
// overwritten.
void EnableVerboseLog(const std::wstring& log)
{
    MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr);
    MsiEnableLogW(INSTALLLOGMODE_VERBOSE | INSTALLLOGMODE_INFO | INSTALLLOGMODE_WARNING | INSTALLLOGMODE_ERROR |
                      INSTALLLOGMODE_ACTIONSTART | INSTALLLOGMODE_ACTIONDATA | INSTALLLOGMODE_PROPERTYDUMP |
                      INSTALLLOGMODE_USER | INSTALLLOGMODE_COMMONDATA | INSTALLLOGMODE_FATALEXIT,
                  log.c_str(), 0);
}

// Runs one engine call in a child of this same program, so that a call that hangs can be ended at
// the time limit. The child gets the program's name, kEngineStepOption and then args, each quoted.
// False means that the step could not be started or ran out of time, and result is then left as it
// was; an error of the installer itself is true with that code in result.
bool RunEngineStep(const std::vector<std::wstring>& args, unsigned seconds, unsigned& result, std::wstring& problem)
{
    wchar_t self[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH + 1);
    // A path that does not fit is cut and the buffer's size, MAX_PATH + 1, returned; the second
    // test catches that.
    if (length == 0 || length > MAX_PATH) {
        problem = L"keltconform.exe cannot name itself (" + std::to_wstring(GetLastError()) + L")";
        return false;
    }
    std::wstring commandLine = QuoteArgument(self) + L" " + kEngineStepOption;
    for (const std::wstring& arg : args)
        commandLine += L" " + QuoteArgument(arg);
    ChildProcess child;
    const DWORD error = StartChild(self, commandLine, {}, CREATE_NO_WINDOW, child);
    if (error != ERROR_SUCCESS) {
        problem = L"the engine's step cannot be started (" + std::to_wstring(error) + L")";
        return false;
    }
    DWORD code = 0;
    if (!WaitChild(child, seconds * 1000, code)) {
        problem = L"still running after " + std::to_wstring(seconds) + L" s: ended with what it started";
        return false;
    }
    result = code;
    return true;
}

}  // namespace

bool RunInstaller(const std::wstring& package, const std::wstring& commandLine, const std::wstring& log,
                  unsigned seconds, unsigned& result, std::wstring& problem)
{
    // EngineStepMain reads these by position: the log comes before the command line here, unlike
    // in the parameters above.
    return RunEngineStep({L"install", package, log, commandLine}, seconds, result, problem);
}

bool RemoveInstalledProduct(const std::wstring& productCode, const std::wstring& log, unsigned seconds,
                            unsigned& result, std::wstring& problem)
{
    return RunEngineStep({L"remove", productCode, log}, seconds, result, problem);
}

// The child's side of RunEngineStep. The first two arguments, the program and the option, are
// skipped, so argc has to be at least 2. The installer's return value becomes the exit code
// unchanged, a code such as 3010 (restart required) included; arguments of another form give
// ERROR_INVALID_PARAMETER.
int EngineStepMain(int argc, wchar_t** argv)
{
    const std::vector<std::wstring> args(argv + 2, argv + argc);
    if (args.size() == 4 && args[0] == L"install") {
        EnableVerboseLog(args[2]);
        return static_cast<int>(MsiInstallProductW(args[1].c_str(), args[3].c_str()));
    }
    if (args.size() == 3 && args[0] == L"remove") {
        EnableVerboseLog(args[2]);
        // INSTALLSTATE_ABSENT is what makes this call an uninstallation.
        return static_cast<int>(
            MsiConfigureProductExW(args[1].c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT, L""));
    }
    return ERROR_INVALID_PARAMETER;
}

namespace {

// Calls each(code) for every registered product called name.
template <typename Each>
void ForEachProductNamed(const std::wstring& name, Each each)
{
    // The engine wants the index to start at 0 and rise by one. The callback must not install or
    // remove products, as that would shift the products still to come; the bound ends an
    // enumeration that does not end itself.
    for (DWORD index = 0; index < 4096; ++index) {
        // A product code is 38 characters with its braces, and one more ends the string.
        wchar_t code[39] = {};
        if (MsiEnumProductsW(index, code) != ERROR_SUCCESS)
            break;
        wchar_t productName[512] = {};
        DWORD size = 512;
        // A product whose name cannot be read, or does not fit in the buffer, is passed over like
        // one of another name. The comparison regards case.
        if (MsiGetProductInfoW(code, INSTALLPROPERTY_INSTALLEDPRODUCTNAME, productName, &size) != ERROR_SUCCESS ||
            name != productName)
            continue;
        each(code);
    }
}

}  // namespace

std::wstring RegisteredVersions(const std::wstring& name)
{
    std::vector<std::wstring> versions;
    ForEachProductNamed(name, [&](const wchar_t* code) {
        wchar_t version[64] = {};
        DWORD size = 64;
        MsiGetProductInfoW(code, INSTALLPROPERTY_VERSIONSTRING, version, &size);
        versions.emplace_back(version);
    });
    // Sorted as text, so that the result does not depend on the engine's order; "10.0.0" comes
    // before "9.0.0".
    std::sort(versions.begin(), versions.end());
    std::wstring joined;
    for (const std::wstring& version : versions)
        joined += (joined.empty() ? L"" : L" ") + version;
    return joined.empty() ? L"none" : joined;
}

std::vector<std::wstring> RegisteredProductCodes(const std::wstring& name)
{
    std::vector<std::wstring> codes;
    // The codes are copied out first, so a caller can remove the products once the enumeration is
    // over.
    ForEachProductNamed(name, [&](const wchar_t* code) { codes.emplace_back(code); });
    return codes;
}

// Empty when the package cannot be opened as well as when it has no product code.
std::wstring PackageProductCode(const std::wstring& package)
{
    PMSIHANDLE database;
    if (MsiOpenDatabaseW(package.c_str(), MSIDBOPEN_READONLY, &database) != ERROR_SUCCESS)
        return {};
    return PropertyOf(database, L"ProductCode");
}

// A package that cannot be opened or queried gives an empty list, as one without components does.
// At most 1024 codes are returned.
std::vector<std::wstring> PackageComponentCodes(const std::wstring& package)
{
    std::vector<std::wstring> codes;
    PMSIHANDLE database;
    PMSIHANDLE view;
    if (MsiOpenDatabaseW(package.c_str(), MSIDBOPEN_READONLY, &database) != ERROR_SUCCESS ||
        MsiDatabaseOpenViewW(database, L"SELECT `ComponentId` FROM `Component`", &view) != ERROR_SUCCESS ||
        MsiViewExecute(view, 0) != ERROR_SUCCESS)
        return codes;
    PMSIHANDLE record;
    // Taking the address of a PMSIHANDLE closes the handle it holds, so each fetch lets go of the
    // record before it.
    while (codes.size() < 1024 && MsiViewFetch(view, &record) == ERROR_SUCCESS) {
        const std::wstring code = RecordString(record, 1);
        // ComponentId may be null in a package: such a component is not registered and has no code
        // to return.
        if (!code.empty())
            codes.push_back(code);
    }
    return codes;
}

namespace {

// These two bound the work in one folder: how many entries are looked at, and the size (256 MiB)
// above which a file is not hashed.
constexpr std::size_t kMaxCacheFiles = 4096;
constexpr unsigned long long kMaxCachedBytes = 256ull << 20;

bool HasExtension(const std::wstring& name, const wchar_t* extension)
{
    // Counts from the last dot and includes it: "a.b.msi" is compared as ".msi", without regard to
    // case.
    const std::size_t dot = name.find_last_of(L'.');
    return dot != std::wstring::npos && CompareStringOrdinal(name.c_str() + dot, -1, extension, -1, TRUE) == CSTR_EQUAL;
}

// The files of folder itself (not below it) with the extension the engine
// gives its copies (a cached package ".msi", a custom action's module
// ".tmp") whose digest is one of digests: never a module a run was given.
void RemoveCopiesIn(const std::wstring& folder, const wchar_t* extension, const std::vector<std::wstring>& digests,
                    std::vector<std::wstring>& problems)
{
    WIN32_FIND_DATAW found = {};
    keltinst::win32::UniqueFind find(FindFirstFileW((folder + L"\\*").c_str(), &found));
    if (!find)
        return;
    std::size_t seen = 0;
    do {
        const unsigned long long size =
            (static_cast<unsigned long long>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
        // The cheap tests come first, so that only candidates are hashed. In this loop continue
        // goes to the condition at the end, so entries passed over count towards kMaxCacheFiles
        // too.
        if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
            size > kMaxCachedBytes || !HasExtension(found.cFileName, extension))
            continue;
        const std::wstring path = folder + L"\\" + found.cFileName;
        std::wstring digest;
        DWORD error = 0;
        // digests must be in the form FileMd5Text writes, without leading zeros, or nothing
        // matches. A file that cannot be read is passed over without a problem; only a failed
        // deletion is reported.
        if (!FileMd5Text(path, digest, error) || std::find(digests.begin(), digests.end(), digest) == digests.end())
            continue;
        // A read-only copy could not be deleted.
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (!DeleteFileW(path.c_str()))
            problems.push_back(L"the copy " + path + L" of the kit's could not be deleted (" +
                               std::to_wstring(GetLastError()) + L")");
    } while (++seen < kMaxCacheFiles && FindNextFileW(find.get(), &found));
}

}  // namespace

void RemoveCachedCopies(const std::vector<std::wstring>& digests, std::vector<std::wstring>& problems)
{
    std::vector<std::wstring> folders;
    wchar_t path[MAX_PATH + 1] = {};
    UINT length = GetWindowsDirectoryW(path, MAX_PATH);
    // When the buffer is too small the call returns the size it needs, which the upper bound
    // rejects.
    if (length > 0 && length < MAX_PATH) {
        // Cached packages are looked for in the Windows folder's Installer only; the folders
        // gathered in the list are searched for ".tmp" copies at the end.
        RemoveCopiesIn(std::wstring(path, length) + L"\\Installer", L".msi", digests, problems);
        folders.push_back(std::wstring(path, length) + L"\\Temp");
    }
    length = GetTempPathW(MAX_PATH + 1, path);
    if (length > 0 && length <= MAX_PATH) {
        std::wstring temp(path, length);
        // GetTempPathW ends the path with a backslash, which has to go for the comparison below; a
        // drive's root, 3 characters long, keeps its own.
        while (temp.size() > 3 && temp.back() == L'\\')
            temp.pop_back();
        // For some accounts the temporary folder is Windows\Temp itself, which would be searched
        // twice.
        if (std::none_of(folders.begin(), folders.end(), [&](const std::wstring& f) {
                return CompareStringOrdinal(f.c_str(), -1, temp.c_str(), -1, TRUE) == CSTR_EQUAL;
            }))
            folders.push_back(temp);
    }
    for (const std::wstring& folder : folders)
        RemoveCopiesIn(folder, L".tmp", digests, problems);
}

// Deletes the entries of the WinINet cache whose address begins with prefix, without regard to
// case. The addresses are gathered first and deleted after the enumeration is closed, so that it
// does not run over a list that changes under it.
void RemoveUrlCacheEntries(const std::wstring& prefix)
{
    // Made of 64-bit units so that the entry structure at its start is aligned.
    std::vector<std::uint64_t> buffer(16384 / sizeof(std::uint64_t));
    auto entry = [&buffer] { return reinterpret_cast<INTERNET_CACHE_ENTRY_INFOW*>(buffer.data()); };
    // An entry over the buffer: the size it needs, within a bound, and the same call again.
    auto fits = [&buffer](DWORD needed) {
        // Reads the last error, so it has to follow the failed call directly. Other errors, the
        // end of the list among them, and entries over 1 MiB give false.
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed > (1u << 20))
            return false;
        // Rounded up to whole units: 20000 bytes needed give 2501 units, 20008 bytes.
        buffer.resize(needed / sizeof(std::uint64_t) + 1);
        return true;
    };
    DWORD size = static_cast<DWORD>(buffer.size() * sizeof(std::uint64_t));
    HANDLE find = FindFirstUrlCacheEntryW(nullptr, entry(), &size);
    if (find == nullptr && fits(size)) {
        // Each call overwrites size with what it used or needs, so it is set to the buffer's full
        // length before the next one.
        size = static_cast<DWORD>(buffer.size() * sizeof(std::uint64_t));
        find = FindFirstUrlCacheEntryW(nullptr, entry(), &size);
    }
    if (find == nullptr)
        return;
    std::vector<std::wstring> ours;
    for (std::size_t seen = 0; seen < 65536; ++seen) {
        if (entry()->lpszSourceUrlName != nullptr) {
            // The address lies inside the buffer, which the next call overwrites; hence the copy.
            const std::wstring url = entry()->lpszSourceUrlName;
            if (url.size() >= prefix.size() &&
                CompareStringOrdinal(url.c_str(), static_cast<int>(prefix.size()), prefix.c_str(),
                                     static_cast<int>(prefix.size()), TRUE) == CSTR_EQUAL)
                ours.push_back(url);
        }
        size = static_cast<DWORD>(buffer.size() * sizeof(std::uint64_t));
        // On success the loop goes on with the new entry. On failure fits tells an entry that is
        // too large, which is asked for once more, from the end of the list.
        if (FindNextUrlCacheEntryW(find, entry(), &size))
            continue;
        if (!fits(size))
            break;
        size = static_cast<DWORD>(buffer.size() * sizeof(std::uint64_t));
        if (!FindNextUrlCacheEntryW(find, entry(), &size))
            break;
    }
    FindCloseUrlCache(find);
    for (const std::wstring& url : ours)
        DeleteUrlCacheEntryW(url.c_str());
}

}  // namespace keltconform
