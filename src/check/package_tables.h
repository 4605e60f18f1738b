// What the check reads from a package, the same through either database
// library: the tables, their columns and how each row becomes PackageTables.
// A Source (package_reader.cpp on msi.dll, package_reader_libmsi.cpp on libmsi)
// gives Rows(query, what, onRow), which calls onRow with each row and sets the
// failure itself; a row gives Int(field), IsNull(field), String(field, value)
// and Stream(field, bytes).
#pragma once

#include "package_reader.h"

#include "core/package_rules.h"
#include "core/pe_exports.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace keltcheck {

// A Binary stream larger than this is not read: keltinst.dll is a few megabytes.
constexpr std::size_t kMaxBinarySize = 64u * 1024u * 1024u;

// Turns a package's tables into PackageTables through a Source that is bound at compile time: the
// two readers need no common base class, just the same member names. The reading methods hand Rows
// a callback that takes one row. Returning true goes on to the next row, even when this one was
// skipped; returning false stops the whole read.
template <typename Source>
class TablesReader {
public:
    explicit TablesReader(Source& source) : source_(source) {}

    // The chain of && stops at the first table that fails, and tables then keeps what was read
    // before it. The lists are appended to and not cleared first, so tables has to come in empty
    // or rows would appear twice.
    bool Read(keltinst::core::PackageTables& tables)
    {
        // A query on a table that the package lacks would fail. The names are therefore fetched
        // first, and Has makes the clause of a missing table true without a query.
        std::vector<std::wstring> names;
        if (!Tables(names))
            return false;
        // A table the package does not have is empty for the check. The custom
        // actions come first: they say which Binary rows to read.
        return (!Has(names, L"CustomAction") || CustomActions(tables)) &&
               (!Has(names, L"Binary") || ModuleBinaries(tables)) &&
               (!Has(names, L"InstallExecuteSequence") ||
                Sequence("InstallExecuteSequence", tables.executeSequence)) &&
               (!Has(names, L"InstallUISequence") || Sequence("InstallUISequence", tables.uiSequence)) &&
               (!Has(names, L"LaunchCondition") || LaunchConditions(tables)) &&
               (!Has(names, L"Property") || HiddenProperties(tables)) &&
               (!Has(names, L"Upgrade") || Upgrades(tables)) && (!Has(names, L"AppSearch") || AppSearch(tables)) &&
               (!Has(names, L"RegLocator") || RegLocators(tables)) &&
               (!Has(names, L"Property") ||
                Keys("SELECT `Property` FROM `Property`", L"the Property table", tables.properties)) &&
               (!Has(names, L"Directory") ||
                Keys("SELECT `Directory` FROM `Directory`", L"the Directory table", tables.directories)) &&
               (!Has(names, L"Component") ||
                Keys("SELECT `Component` FROM `Component`", L"the Component table", tables.components)) &&
               (!Has(names, L"Feature") ||
                Keys("SELECT `Feature` FROM `Feature`", L"the Feature table", tables.features)) &&
               (!Has(names, L"File") || Files(tables));
    }

private:
    // CustomAction.Type: a DLL stored in the Binary table.
    static constexpr std::int32_t kBaseTypeMask = 0x3F;
    // Compared after kBaseTypeMask has cut off the higher option bits: 3073 is 0xC01 and leaves 1,
    // a match, while 51 is 0x33 and stays 51.
    static constexpr std::int32_t kDllFromBinary = 1;

    static bool Has(const std::vector<std::wstring>& names, const wchar_t* name)
    {
        for (const std::wstring& each : names) {
            // An exact comparison, in which upper and lower case differ.
            if (each == name)
                return true;
        }
        return false;
    }

    bool Tables(std::vector<std::wstring>& names)
    {
        return source_.Rows("SELECT `Name` FROM `_Tables`", L"the table list", [&](auto& row) {
            std::wstring name;
            if (!row.String(1, name))
                return false;
            names.push_back(std::move(name));
            return true;
        });
    }

    bool CustomActions(keltinst::core::PackageTables& tables)
    {
        return source_.Rows("SELECT `Action`, `Type`, `Source`, `Target` FROM `CustomAction`",
                            L"the CustomAction table", [&](auto& row) {
                                keltinst::core::CustomActionRow each;
                                // Fields are numbered from 1 in the order of the SELECT, so a
                                // change to the column list has to change these numbers too.
                                each.type = row.Int(2);
                                // A null Source or Target reads as an empty string and the row is
                                // kept; only a failed read refuses it.
                                if (!row.String(1, each.action) || !row.String(3, each.source) ||
                                    !row.String(4, each.target))
                                    return false;
                                tables.customActions.push_back(std::move(each));
                                return true;
                            });
    }

    bool Sequence(const char* table, std::vector<keltinst::core::SequenceRow>& rows)
    {
        // A table name cannot be a query parameter, so it goes into the text. Read passes fixed
        // literals, and no name from the package gets here.
        const std::string query = std::string("SELECT `Action`, `Condition`, `Sequence` FROM `") + table + "`";
        const std::string name(table);
        return source_.Rows(query.c_str(), L"the " + std::wstring(name.begin(), name.end()) + L" table",
                            [&](auto& row) {
                                // A row without a number is never run.
                                if (row.IsNull(3))
                                    return true;
                                keltinst::core::SequenceRow each;
                                // Int gives a special number for a null field, not an error, which
                                // is why IsNull is asked first. The query has no ORDER BY, so rows
                                // keep the database's order and are not sorted by this number.
                                each.sequence = row.Int(3);
                                if (!row.String(1, each.action) || !row.String(2, each.condition))
                                    return false;
                                rows.push_back(std::move(each));
                                return true;
                            });
    }

    bool LaunchConditions(keltinst::core::PackageTables& tables)
    {
        return source_.Rows("SELECT `Condition` FROM `LaunchCondition`", L"the LaunchCondition table",
                            [&](auto& row) {
                                std::wstring condition;
                                if (!row.String(1, condition))
                                    return false;
                                tables.launchConditions.push_back(std::move(condition));
                                return true;
                            });
    }

    // Property is the table's key, so the query gives one row at most. Without that row the
    // callback never runs and hiddenProperties keeps the value it came in with.
    bool HiddenProperties(keltinst::core::PackageTables& tables)
    {
        return source_.Rows("SELECT `Value` FROM `Property` WHERE `Property` = 'MsiHiddenProperties'",
                            L"the Property table", [&](auto& row) {
                                std::wstring value;
                                if (!row.String(1, value))
                                    return false;
                                tables.hiddenProperties = std::move(value);
                                return true;
                            });
    }

    // What tells an upgrade and what was there before the install.
    bool Upgrades(keltinst::core::PackageTables& tables)
    {
        return source_.Rows("SELECT `ActionProperty`, `Attributes` FROM `Upgrade`", L"the Upgrade table",
                            [&](auto& row) {
                                keltinst::core::UpgradeRow each;
                                // Attributes is a set of bits, kept whole for the rules to test.
                                each.attributes = row.Int(2);
                                if (!row.String(1, each.actionProperty))
                                    return false;
                                tables.upgrades.push_back(std::move(each));
                                return true;
                            });
    }

    // The signature is the text by which an AppSearch row and a RegLocator row belong together, so
    // both methods keep it as read.
    bool AppSearch(keltinst::core::PackageTables& tables)
    {
        return source_.Rows("SELECT `Property`, `Signature_` FROM `AppSearch`", L"the AppSearch table",
                            [&](auto& row) {
                                keltinst::core::AppSearchRow each;
                                if (!row.String(1, each.property) || !row.String(2, each.signature))
                                    return false;
                                tables.appSearch.push_back(std::move(each));
                                return true;
                            });
    }

    // The first column of every row, as "SELECT `Key` FROM `Table`" reads it.
    bool Keys(const char* query, const std::wstring& what, std::vector<std::wstring>& keys)
    {
        // Field 1 is the only one read, so the query must select a text column first. The keys are
        // appended in the order of the rows.
        return source_.Rows(query, what, [&](auto& row) {
            std::wstring key;
            if (!row.String(1, key))
                return false;
            keys.push_back(std::move(key));
            return true;
        });
    }

    bool Files(keltinst::core::PackageTables& tables)
    {
        // The component is not looked up here: a file that names a component missing from the
        // Component table is still kept.
        return source_.Rows("SELECT `File`, `Component_` FROM `File`", L"the File table", [&](auto& row) {
            keltinst::core::FileRow each;
            if (!row.String(1, each.file) || !row.String(2, each.component))
                return false;
            tables.files.push_back(std::move(each));
            return true;
        });
    }

    bool RegLocators(keltinst::core::PackageTables& tables)
    {
        return source_.Rows("SELECT `Signature_`, `Root`, `Key`, `Name`, `Type` FROM `RegLocator`",
                            L"the RegLocator table", [&](auto& row) {
                                keltinst::core::RegLocatorRow each;
                                // Root and Type stay the numbers that the table stores. A null
                                // Name becomes an empty string, so later code cannot tell the two
                                // apart.
                                each.root = row.Int(2);
                                each.type = row.Int(5);
                                if (!row.String(1, each.signature) || !row.String(3, each.key) ||
                                    !row.String(4, each.name))
                                    return false;
                                tables.regLocators.push_back(std::move(each));
                                return true;
                            });
    }

    // Every Binary row that a DLL custom action names and whose stream is a DLL
    // that names itself keltinst.dll, with the exports those actions call. Only
    // these streams are read, one at a time, and only these names kept.
    bool ModuleBinaries(keltinst::core::PackageTables& tables)
    {
        // Maps a Binary row's name to the functions that actions call in it. The set merges
        // repeats: three actions on one DLL with the targets A, B and A leave A and B. The map is
        // built from tables.customActions, so CustomActions must have run before; otherwise it
        // would be empty and no module would be found.
        std::map<std::wstring, std::set<std::wstring>, std::less<>> called;
        for (const keltinst::core::CustomActionRow& row : tables.customActions) {
            if ((row.type & kBaseTypeMask) == kDllFromBinary)
                called[row.source].insert(row.target);
        }
        // Without a DLL action no Binary row can matter, so the table is not even queried.
        if (called.empty())
            return true;
        return source_.Rows("SELECT `Name`, `Data` FROM `Binary`", L"the Binary table", [&](auto& row) {
            keltinst::core::ModuleBinary binary;
            if (!row.String(1, binary.name))
                return false;
            // The name is looked up before the stream is touched, so a large binary that no DLL
            // action uses costs no read. Returning true skips the row and goes on.
            const auto targets = called.find(binary.name);
            if (targets == called.end())
                return true;
            // Local to the callback, so the buffer is freed before the next row and memory does
            // not grow with the number of matching rows.
            std::vector<std::uint8_t> bytes;
            keltinst::core::PeExports exports;
            // A stream that cannot be read whole, or is not a DLL, holds no module.
            if (!row.Stream(2, bytes) ||
                keltinst::core::ReadPeExports(bytes, exports) != keltinst::core::PeExportsResult::Read ||
                !keltinst::core::IsModuleImage(exports.dllName))
                return true;
            // Export names are narrow and targets wide, so each name is widened for the lookup,
            // which tells upper from lower case. With the targets A and B and the exports A and C,
            // A alone is kept.
            for (const std::string& name : exports.names) {
                std::wstring wide(name.begin(), name.end());
                if (targets->second.contains(wide))
                    binary.exports.push_back(std::move(wide));
            }
            // The binary is added even when none of its exports matched: the empty list then shows
            // a module that lacks what the actions call.
            tables.moduleBinaries.push_back(std::move(binary));
            return true;
        });
    }

    // Borrowed, so the Source must outlive this reader.
    Source& source_;
};

}  // namespace keltcheck
