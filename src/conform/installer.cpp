/*
 * Puts the module under test into copies of the kit's packages and drives the engine through the
 * Windows Installer API. Preparing a package copies it, changes the copy in one transaction and,
 * once that is committed and closed, opens it again to compare the stored stream's size with the
 * file's. Handles are PMSIHANDLE, which close at the end of their scope, so an early return leaves
 * nothing open and drops an uncommitted transaction. Install, repair, upgrade and removal share
 * one silent, logged product call and differ only in the command line. The lookups by product name
 * share one walk over the registered products.
 */
#include "installer.h"

#include <windows.h>

#include <msi.h>
#include <msiquery.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace keltconform {

namespace {

// The SQL texts in ModuleStreamIs and WritePackage spell this name out again. All of them must
// agree, or the custom actions would name a Binary row that does not exist.
constexpr const wchar_t* kModuleBinary = L"keltconform.dll";

std::wstring RecordString(MSIHANDLE record, unsigned field)
{
    // Room for 1023 characters and the terminator. A longer field makes the call fail and comes
    // back empty, just as an unreadable one does.
    wchar_t buffer[1024] = {};
    DWORD size = 1024;
    if (MsiRecordGetStringW(record, field, buffer, &size) != ERROR_SUCCESS)
        return {};
    return std::wstring(buffer, size);
}

std::wstring PropertyOf(MSIHANDLE database, const wchar_t* name)
{
    PMSIHANDLE view;
    // The property's name is bound to the marker through a record, so it needs no quoting inside
    // the SQL text.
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

bool HasModuleBinary(MSIHANDLE database)
{
    PMSIHANDLE view;
    // A query that fails, as in a package without a Binary table, counts as no module: the package
    // is then copied and read but not changed.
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
    // A file that cannot be queried has size 0, which ModuleStreamIs refuses to take as a match.
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return 0;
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
    // A failed step before this leaves stored at 0, so the problem text shows 0 bytes together
    // with the error code of that step.
    const std::uint64_t stored = rc == ERROR_SUCCESS ? MsiRecordDataSize(record, 1) : 0;
    // The test against 0 matters because an empty stream and an unreadable file at dll would
    // otherwise agree at 0 bytes.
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
    if (!CopyFileW(source.c_str(), target.c_str(), FALSE)) {
        problem = L"cannot copy " + source + L" (" + std::to_wstring(GetLastError()) + L")";
        return false;
    }
    // CopyFileW carries the attributes over, and a read-only copy could not be opened for a
    // transaction.
    SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
    replaced = false;
    PMSIHANDLE database;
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
        if (rc == ERROR_SUCCESS)
            rc = MsiViewExecute(rename, 0);
        PMSIHANDLE insert;
        // From here each call runs only while rc is still good, so the text below reports the
        // first error and a half-made change is never committed.
        if (rc == ERROR_SUCCESS)
            rc = MsiDatabaseOpenViewW(database, L"INSERT INTO `Binary` (`Name`, `Data`) VALUES (?, ?)", &insert);
        PMSIHANDLE record = MsiCreateRecord(2);
        if (rc == ERROR_SUCCESS)
            rc = MsiRecordSetStringW(record, 1, kModuleBinary);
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
    info.productCode = PropertyOf(database, L"ProductCode");
    info.upgradeCode = PropertyOf(database, L"UpgradeCode");
    info.productName = PropertyOf(database, L"ProductName");
    // Everything above belongs to one transaction, so the renamed sources and the new Binary row
    // reach the file together or not at all.
    rc = MsiDatabaseCommit(database);
    if (rc != ERROR_SUCCESS) {
        problem = L"cannot write " + target + L" (" + std::to_wstring(rc) + L")";
        return false;
    }
    // The caller records this code as the product to remove afterwards; without it an installed
    // product could not be found again.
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
    // WritePackage has returned and closed its handles by now, so the check reads what reached the
    // disk. A package without the module has nothing to compare.
    return !replaced || ModuleStreamIs(target, dll, problem);
}

unsigned RunInstaller(const std::wstring& package, const std::wstring& commandLine, const std::wstring& log)
{
    MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr);
    MsiEnableLogW(INSTALLLOGMODE_VERBOSE | INSTALLLOGMODE_INFO | INSTALLLOGMODE_WARNING | INSTALLLOGMODE_ERROR |
                      INSTALLLOGMODE_ACTIONSTART | INSTALLLOGMODE_ACTIONDATA | INSTALLLOGMODE_PROPERTYDUMP |
                      INSTALLLOGMODE_USER | INSTALLLOGMODE_COMMONDATA | INSTALLLOGMODE_FATALEXIT,
                  log.c_str(), 0);
    const UINT rc = MsiInstallProductW(package.c_str(), commandLine.c_str());
    // Ends the logging, so that later installer calls in this process do not write into this
    // step's log.
    MsiEnableLogW(0, nullptr, 0);
    return rc;
}

namespace {

// Calls each(code) for every registered product called name.
template <typename Each>
void ForEachProductNamed(const std::wstring& name, Each each)
{
    for (DWORD index = 0; index < 4096; ++index) {
        // A product code is 38 characters with its braces, plus the terminator.
        wchar_t code[39] = {};
        if (MsiEnumProductsW(index, code) != ERROR_SUCCESS)
            break;
        wchar_t productName[512] = {};
        DWORD size = 512;
        // The name must match exactly, letter case included. A product whose name cannot be read
        // is passed over and the walk goes on.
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
    // Sorted as text, so 10.0 comes before 9.0. The products check sorts its expected versions the
    // same way, and the two must stay alike.
    std::sort(versions.begin(), versions.end());
    std::wstring joined;
    for (const std::wstring& version : versions)
        joined += (joined.empty() ? L"" : L" ") + version;
    // The products check expects this same word when it lists no version.
    return joined.empty() ? L"none" : joined;
}

std::vector<std::wstring> RegisteredProductCodes(const std::wstring& name)
{
    std::vector<std::wstring> codes;
    ForEachProductNamed(name, [&](const wchar_t* code) { codes.emplace_back(code); });
    return codes;
}

}  // namespace keltconform
