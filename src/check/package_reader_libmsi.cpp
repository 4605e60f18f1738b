// The package reader of keltcheck for Linux: the same rows as the Windows
// reader (package_reader.cpp), read through msitools' libmsi.
#include "package_reader.h"

#include "libmsi_handles.h"

#include "core/pe_exports.h"
#include "core/text_utf8.h"

#include <map>
#include <set>
#include <vector>

namespace keltcheck {

std::uint32_t WindowsCode(const GError* error)
{
    if (error == nullptr || error->domain != LIBMSI_RESULT_ERROR)
        return 1627;
    switch (error->code) {
    case LIBMSI_RESULT_ACCESS_DENIED: return 5;
    case LIBMSI_RESULT_INVALID_HANDLE: return 6;
    case LIBMSI_RESULT_NOT_ENOUGH_MEMORY: return 8;
    case LIBMSI_RESULT_INVALID_DATA: return 13;
    case LIBMSI_RESULT_OUTOFMEMORY: return 14;
    case LIBMSI_RESULT_INVALID_PARAMETER: return 87;
    case LIBMSI_RESULT_OPEN_FAILED: return 110;
    case LIBMSI_RESULT_CALL_NOT_IMPLEMENTED: return 120;
    case LIBMSI_RESULT_MORE_DATA: return 234;
    case LIBMSI_RESULT_NOT_FOUND: return 1168;
    case LIBMSI_RESULT_CONTINUE: return 1246;
    case LIBMSI_RESULT_UNKNOWN_PROPERTY: return 1608;
    case LIBMSI_RESULT_BAD_QUERY_SYNTAX: return 1615;
    case LIBMSI_RESULT_INVALID_FIELD: return 1616;
    case LIBMSI_RESULT_INVALID_TABLE: return 1628;
    case LIBMSI_RESULT_DATATYPE_MISMATCH: return 1629;
    case LIBMSI_RESULT_INVALID_DATATYPE: return 1804;
    default: return 1627;
    }
}

void QuietLibmsi()
{
    g_log_set_default_handler([](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
}

bool ReadString(const LibmsiRecord* record, unsigned field, std::wstring& value)
{
    if (libmsi_record_is_null(record, field)) {
        value.clear();
        return true;
    }
    gchar* text = libmsi_record_get_string(record, field);
    if (text == nullptr)
        return false;
    value = keltinst::core::WideFromUtf8(text);
    g_free(text);
    return true;
}

namespace {

using keltinst::core::CustomActionRow;
using keltinst::core::PackageTables;
using keltinst::core::SequenceRow;

// As the Windows reader: a Binary stream larger than this is not read.
constexpr std::size_t kMaxBinarySize = 64u * 1024u * 1024u;

// CustomAction.Type: a DLL stored in the Binary table.
constexpr std::int32_t kBaseTypeMask = 0x3F;
constexpr std::int32_t kDllFromBinary = 1;

// The whole stream of a record's field, or false when it cannot be read whole
// or is larger than the cap. A seekable stream (libmsi's are) tells its size
// first and is read in one piece; another is read in chunks up to the cap.
bool ReadStream(LibmsiRecord* record, unsigned field, std::vector<std::uint8_t>& bytes)
{
    UniqueStream stream(libmsi_record_get_stream(record, field));
    if (!stream)
        return false;
    bytes.clear();
    UniqueError error;
    if (G_IS_SEEKABLE(stream.get()) && g_seekable_can_seek(G_SEEKABLE(stream.get())) &&
        g_seekable_seek(G_SEEKABLE(stream.get()), 0, G_SEEK_END, nullptr, ErrorSlot(error))) {
        const goffset size = g_seekable_tell(G_SEEKABLE(stream.get()));
        if (size < 0 || static_cast<std::uint64_t>(size) > kMaxBinarySize ||
            !g_seekable_seek(G_SEEKABLE(stream.get()), 0, G_SEEK_SET, nullptr, ErrorSlot(error)))
            return false;
        bytes.resize(static_cast<std::size_t>(size));
        gsize got = 0;
        return g_input_stream_read_all(stream.get(), bytes.data(), bytes.size(), &got, nullptr, ErrorSlot(error)) &&
               got == bytes.size();
    }
    std::uint8_t chunk[65536];
    for (;;) {
        gsize got = 0;
        if (!g_input_stream_read_all(stream.get(), chunk, sizeof chunk, &got, nullptr, ErrorSlot(error)))
            return false;
        if (got == 0)
            return true;
        if (bytes.size() + got > kMaxBinarySize)
            return false;
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
}

class Reader {
public:
    Reader(LibmsiDatabase* database, ReadFailure& failure) : database_(database), failure_(failure) {}

    bool Tables(std::vector<std::wstring>& names)
    {
        return Rows("SELECT `Name` FROM `_Tables`", L"the table list", [&](LibmsiRecord* record) {
            std::wstring name;
            if (!ReadString(record, 1, name))
                return false;
            names.push_back(name);
            return true;
        });
    }

    bool CustomActions(PackageTables& tables)
    {
        return Rows("SELECT `Action`, `Type`, `Source`, `Target` FROM `CustomAction`", L"the CustomAction table",
                    [&](LibmsiRecord* record) {
                        CustomActionRow row;
                        row.type = libmsi_record_get_int(record, 2);
                        if (!ReadString(record, 1, row.action) || !ReadString(record, 3, row.source) ||
                            !ReadString(record, 4, row.target))
                            return false;
                        tables.customActions.push_back(std::move(row));
                        return true;
                    });
    }

    bool Sequence(const char* table, std::vector<SequenceRow>& rows)
    {
        const std::string query = std::string("SELECT `Action`, `Condition`, `Sequence` FROM `") + table + "`";
        return Rows(query.c_str(), L"the " + keltinst::core::WideFromUtf8(table) + L" table",
                    [&](LibmsiRecord* record) {
                        // A row without a number is never run.
                        if (libmsi_record_is_null(record, 3))
                            return true;
                        SequenceRow row;
                        row.sequence = libmsi_record_get_int(record, 3);
                        if (!ReadString(record, 1, row.action) || !ReadString(record, 2, row.condition))
                            return false;
                        rows.push_back(std::move(row));
                        return true;
                    });
    }

    bool LaunchConditions(PackageTables& tables)
    {
        return Rows("SELECT `Condition` FROM `LaunchCondition`", L"the LaunchCondition table",
                    [&](LibmsiRecord* record) {
                        std::wstring condition;
                        if (!ReadString(record, 1, condition))
                            return false;
                        tables.launchConditions.push_back(std::move(condition));
                        return true;
                    });
    }

    bool HiddenProperties(PackageTables& tables)
    {
        return Rows("SELECT `Value` FROM `Property` WHERE `Property` = 'MsiHiddenProperties'",
                    L"the Property table", [&](LibmsiRecord* record) {
                        std::wstring value;
                        if (!ReadString(record, 1, value))
                            return false;
                        tables.hiddenProperties = std::move(value);
                        return true;
                    });
    }

    bool Upgrades(PackageTables& tables)
    {
        return Rows("SELECT `ActionProperty`, `Attributes` FROM `Upgrade`", L"the Upgrade table",
                    [&](LibmsiRecord* record) {
                        keltinst::core::UpgradeRow row;
                        row.attributes = libmsi_record_get_int(record, 2);
                        if (!ReadString(record, 1, row.actionProperty))
                            return false;
                        tables.upgrades.push_back(std::move(row));
                        return true;
                    });
    }

    bool AppSearch(PackageTables& tables)
    {
        return Rows("SELECT `Property`, `Signature_` FROM `AppSearch`", L"the AppSearch table",
                    [&](LibmsiRecord* record) {
                        keltinst::core::AppSearchRow row;
                        if (!ReadString(record, 1, row.property) || !ReadString(record, 2, row.signature))
                            return false;
                        tables.appSearch.push_back(std::move(row));
                        return true;
                    });
    }

    bool RegLocators(PackageTables& tables)
    {
        return Rows("SELECT `Signature_`, `Root`, `Key`, `Name`, `Type` FROM `RegLocator`", L"the RegLocator table",
                    [&](LibmsiRecord* record) {
                        keltinst::core::RegLocatorRow row;
                        row.root = libmsi_record_get_int(record, 2);
                        row.type = libmsi_record_get_int(record, 5);
                        if (!ReadString(record, 1, row.signature) || !ReadString(record, 3, row.key) ||
                            !ReadString(record, 4, row.name))
                            return false;
                        tables.regLocators.push_back(std::move(row));
                        return true;
                    });
    }

    // As the Windows reader: only the Binary rows that a DLL custom action
    // names, and of those only DLLs that name themselves keltinst.dll.
    bool ModuleBinaries(PackageTables& tables)
    {
        std::map<std::wstring, std::set<std::wstring>, std::less<>> called;
        for (const CustomActionRow& row : tables.customActions) {
            if ((row.type & kBaseTypeMask) == kDllFromBinary)
                called[row.source].insert(row.target);
        }
        if (called.empty())
            return true;
        return Rows("SELECT `Name`, `Data` FROM `Binary`", L"the Binary table", [&](LibmsiRecord* record) {
            keltinst::core::ModuleBinary binary;
            if (!ReadString(record, 1, binary.name))
                return false;
            const auto targets = called.find(binary.name);
            if (targets == called.end())
                return true;
            std::vector<std::uint8_t> bytes;
            keltinst::core::PeExports exports;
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
    bool Rows(const char* query, const std::wstring& what, OnRow onRow)
    {
        UniqueError error;
        UniqueQuery view(libmsi_query_new(database_, query, ErrorSlot(error)));
        if (view && libmsi_query_execute(view.get(), nullptr, ErrorSlot(error))) {
            for (;;) {
                UniqueRecord record(libmsi_query_fetch(view.get(), ErrorSlot(error)));
                if (!record) {
                    // The end of the rows is a fetch without a record or an error.
                    if (!error)
                        return true;
                    break;
                }
                if (!onRow(record.get())) {
                    failure_ = {13, L"cannot read " + what};
                    return false;
                }
            }
        }
        failure_ = {WindowsCode(error.get()), L"cannot read " + what};
        return false;
    }

    LibmsiDatabase* database_;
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
    QuietLibmsi();
    UniqueError error;
    UniqueDatabase database(libmsi_database_new(keltinst::core::Utf8FromWide(path).c_str(), LIBMSI_DB_FLAGS_READONLY,
                                                nullptr, ErrorSlot(error)));
    if (!database) {
        failure = {WindowsCode(error.get()), L"cannot open it as an installer database"};
        return false;
    }
    Reader reader(database.get(), failure);
    std::vector<std::wstring> names;
    if (!reader.Tables(names))
        return false;
    if (Has(names, L"CustomAction") && !reader.CustomActions(tables))
        return false;
    if (Has(names, L"Binary") && !reader.ModuleBinaries(tables))
        return false;
    if (Has(names, L"InstallExecuteSequence") && !reader.Sequence("InstallExecuteSequence", tables.executeSequence))
        return false;
    if (Has(names, L"InstallUISequence") && !reader.Sequence("InstallUISequence", tables.uiSequence))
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
