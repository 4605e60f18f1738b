#include "package_reader.h"
#include "msi_record.h"

#include "core/pe_exports.h"
#include "win32/handles.h"

#include <msiquery.h>

#include <map>
#include <set>
#include <vector>

namespace keltcheck {

bool ReadString(MSIHANDLE record, UINT field, std::wstring& value)
{
    // One character holds an empty value and its terminator.
    DWORD size = 1;
    wchar_t empty[1] = {L'\0'};
    UINT rc = MsiRecordGetStringW(record, field, empty, &size);
    if (rc == ERROR_SUCCESS) {
        value.clear();
        return true;
    }
    if (rc != ERROR_MORE_DATA)
        return false;
    std::vector<wchar_t> buffer(static_cast<std::size_t>(size) + 1);
    DWORD capacity = size + 1;
    rc = MsiRecordGetStringW(record, field, buffer.data(), &capacity);
    if (rc != ERROR_SUCCESS)
        return false;
    value.assign(buffer.data(), capacity);
    return true;
}

namespace {

using keltinst::win32::UniqueMsiHandle;
using keltinst::core::CustomActionRow;
using keltinst::core::PackageTables;
using keltinst::core::SequenceRow;

// A Binary stream larger than this is not read: keltinst.dll is a few megabytes.
constexpr DWORD kMaxBinarySize = 64u * 1024u * 1024u;

// CustomAction.Type: a DLL stored in the Binary table.
constexpr std::int32_t kBaseTypeMask = 0x3F;
constexpr std::int32_t kDllFromBinary = 1;


// The whole stream of a record's field, or false when it cannot be read whole.
bool ReadStream(MSIHANDLE record, UINT field, std::vector<std::uint8_t>& bytes)
{
    const UINT size = MsiRecordDataSize(record, field);
    if (size > kMaxBinarySize)
        return false;
    bytes.resize(size);
    DWORD got = 0;
    while (got < size) {
        DWORD chunk = size - got;
        if (MsiRecordReadStream(record, field, reinterpret_cast<char*>(bytes.data() + got), &chunk) != ERROR_SUCCESS)
            return false;
        if (chunk == 0)
            break;
        got += chunk;
    }
    bytes.resize(got);
    return got == size;
}

class Reader {
public:
    Reader(MSIHANDLE database, ReadFailure& failure) : database_(database), failure_(failure) {}

    bool Tables(std::vector<std::wstring>& names)
    {
        return Rows(L"SELECT `Name` FROM `_Tables`", L"the table list", [&](MSIHANDLE record) {
            std::wstring name;
            if (!ReadString(record, 1, name))
                return false;
            names.push_back(name);
            return true;
        });
    }

    bool CustomActions(PackageTables& tables)
    {
        return Rows(L"SELECT `Action`, `Type`, `Source`, `Target` FROM `CustomAction`", L"the CustomAction table",
                    [&](MSIHANDLE record) {
                        CustomActionRow row;
                        row.type = MsiRecordGetInteger(record, 2);
                        if (!ReadString(record, 1, row.action) || !ReadString(record, 3, row.source) ||
                            !ReadString(record, 4, row.target))
                            return false;
                        tables.customActions.push_back(std::move(row));
                        return true;
                    });
    }

    bool Sequence(const wchar_t* table, std::vector<SequenceRow>& rows)
    {
        const std::wstring query = std::wstring(L"SELECT `Action`, `Condition`, `Sequence` FROM `") + table + L"`";
        return Rows(query.c_str(), std::wstring(L"the ") + table + L" table", [&](MSIHANDLE record) {
            // A row without a number is never run.
            if (MsiRecordIsNull(record, 3))
                return true;
            SequenceRow row;
            row.sequence = MsiRecordGetInteger(record, 3);
            if (!ReadString(record, 1, row.action) || !ReadString(record, 2, row.condition))
                return false;
            rows.push_back(std::move(row));
            return true;
        });
    }

    bool LaunchConditions(PackageTables& tables)
    {
        return Rows(L"SELECT `Condition` FROM `LaunchCondition`", L"the LaunchCondition table",
                    [&](MSIHANDLE record) {
                        std::wstring condition;
                        if (!ReadString(record, 1, condition))
                            return false;
                        tables.launchConditions.push_back(std::move(condition));
                        return true;
                    });
    }

    bool HiddenProperties(PackageTables& tables)
    {
        return Rows(L"SELECT `Value` FROM `Property` WHERE `Property` = 'MsiHiddenProperties'",
                    L"the Property table", [&](MSIHANDLE record) {
                        std::wstring value;
                        if (!ReadString(record, 1, value))
                            return false;
                        tables.hiddenProperties = std::move(value);
                        return true;
                    });
    }

    // What tells an upgrade and what was there before the install.
    bool Upgrades(PackageTables& tables)
    {
        return Rows(L"SELECT `ActionProperty`, `Attributes` FROM `Upgrade`", L"the Upgrade table",
                    [&](MSIHANDLE record) {
                        keltinst::core::UpgradeRow row;
                        row.attributes = MsiRecordGetInteger(record, 2);
                        if (!ReadString(record, 1, row.actionProperty))
                            return false;
                        tables.upgrades.push_back(std::move(row));
                        return true;
                    });
    }

    bool AppSearch(PackageTables& tables)
    {
        return Rows(L"SELECT `Property`, `Signature_` FROM `AppSearch`", L"the AppSearch table",
                    [&](MSIHANDLE record) {
                        keltinst::core::AppSearchRow row;
                        if (!ReadString(record, 1, row.property) || !ReadString(record, 2, row.signature))
                            return false;
                        tables.appSearch.push_back(std::move(row));
                        return true;
                    });
    }

    bool RegLocators(PackageTables& tables)
    {
        return Rows(L"SELECT `Signature_`, `Root`, `Key`, `Name`, `Type` FROM `RegLocator`", L"the RegLocator table",
                    [&](MSIHANDLE record) {
                        keltinst::core::RegLocatorRow row;
                        row.root = MsiRecordGetInteger(record, 2);
                        row.type = MsiRecordGetInteger(record, 5);
                        if (!ReadString(record, 1, row.signature) || !ReadString(record, 3, row.key) ||
                            !ReadString(record, 4, row.name))
                            return false;
                        tables.regLocators.push_back(std::move(row));
                        return true;
                    });
    }

    // Every Binary row that a DLL custom action names and whose stream is a DLL
    // that names itself keltinst.dll, with the exports those actions call. Only
    // these streams are read, one at a time, and only these names kept.
    bool ModuleBinaries(PackageTables& tables)
    {
        std::map<std::wstring, std::set<std::wstring>, std::less<>> called;
        for (const CustomActionRow& row : tables.customActions) {
            if ((row.type & kBaseTypeMask) == kDllFromBinary)
                called[row.source].insert(row.target);
        }
        if (called.empty())
            return true;
        return Rows(L"SELECT `Name`, `Data` FROM `Binary`", L"the Binary table", [&](MSIHANDLE record) {
            keltinst::core::ModuleBinary binary;
            if (!ReadString(record, 1, binary.name))
                return false;
            const auto targets = called.find(binary.name);
            if (targets == called.end())
                return true;
            std::vector<std::uint8_t> bytes;
            keltinst::core::PeExports exports;
            // A stream that cannot be read whole, or is not a DLL, holds no module.
            if (!ReadStream(record, 2, bytes) ||
                keltinst::core::ReadPeExports(bytes, exports) != keltinst::core::PeExportsResult::Read ||
                !keltinst::core::IsModuleImage(exports.dllName))
                return true;
            for (const std::string& name : exports.names) {
                std::wstring wide(name.begin(), name.end());
                if (targets->second.contains(wide))
                    binary.exports.push_back(std::move(wide));
            }
            tables.moduleBinaries.push_back(std::move(binary));
            return true;
        });
    }

private:
    template <typename OnRow>
    bool Rows(const wchar_t* query, const std::wstring& what, OnRow onRow)
    {
        UniqueMsiHandle view;
        UINT rc = MsiDatabaseOpenViewW(database_, query, view.put());
        if (rc == ERROR_SUCCESS)
            rc = MsiViewExecute(view.get(), 0);
        while (rc == ERROR_SUCCESS) {
            UniqueMsiHandle record;
            rc = MsiViewFetch(view.get(), record.put());
            if (rc == ERROR_NO_MORE_ITEMS)
                return true;
            if (rc == ERROR_SUCCESS && !onRow(record.get()))
                rc = ERROR_INVALID_DATA;
        }
        failure_ = {rc, L"cannot read " + what};
        return false;
    }

    MSIHANDLE database_;
    ReadFailure& failure_;
};

bool Has(const std::vector<std::wstring>& names, const wchar_t* name)
{
    for (const std::wstring& each : names) {
        if (each == name)
            return true;
    }
    return false;
}

}  // namespace

bool ReadPackage(const std::wstring& path, PackageTables& tables, ReadFailure& failure)
{
    UniqueMsiHandle database;
    const UINT rc = MsiOpenDatabaseW(path.c_str(), MSIDBOPEN_READONLY, database.put());
    if (rc != ERROR_SUCCESS) {
        failure = {rc, L"cannot open it as an installer database"};
        return false;
    }
    Reader reader(database.get(), failure);
    std::vector<std::wstring> names;
    if (!reader.Tables(names))
        return false;
    // A table the package does not have is empty for the check. The custom
    // actions come first: they say which Binary rows to read.
    if (Has(names, L"CustomAction") && !reader.CustomActions(tables))
        return false;
    if (Has(names, L"Binary") && !reader.ModuleBinaries(tables))
        return false;
    if (Has(names, L"InstallExecuteSequence") && !reader.Sequence(L"InstallExecuteSequence", tables.executeSequence))
        return false;
    if (Has(names, L"InstallUISequence") && !reader.Sequence(L"InstallUISequence", tables.uiSequence))
        return false;
    if (Has(names, L"LaunchCondition") && !reader.LaunchConditions(tables))
        return false;
    if (Has(names, L"Property") && !reader.HiddenProperties(tables))
        return false;
    if (Has(names, L"Upgrade") && !reader.Upgrades(tables))
        return false;
    if (Has(names, L"AppSearch") && !reader.AppSearch(tables))
        return false;
    if (Has(names, L"RegLocator") && !reader.RegLocators(tables))
        return false;
    return true;
}

}  // namespace keltcheck
