// The package reader of keltcheck for Linux: the tables of package_tables.h
// read through msitools' libmsi, as package_reader.cpp reads them through msi.dll.
#include "package_reader.h"

#include "libmsi_handles.h"

#include "package_tables.h"

#include "core/text_utf8.h"

namespace keltcheck {

std::uint32_t WindowsCode(const GError* error)
{
    // An error's code has a meaning only within its domain, so a GIO error with the same number
    // must not go through the switch. A call that failed without setting an error ends here too.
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
    // The handler holds for the whole process and drops the messages of log domains that have no
    // handler of their own. Setting it again changes nothing, so the reader and the fix can both
    // call this.
    g_log_set_default_handler([](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
}

bool ReadString(const LibmsiRecord* record, unsigned field, std::wstring& value)
{
    // A null field counts as an empty value, as it does through msi.dll. This test has to come
    // first, because a null pointer from the call below means failure.
    if (libmsi_record_is_null(record, field)) {
        value.clear();
        return true;
    }
    gchar* text = libmsi_record_get_string(record, field);
    if (text == nullptr)
        return false;
    // The text belongs to this function, so it is converted before g_free releases it.
    value = keltinst::core::WideFromUtf8(text);
    g_free(text);
    return true;
}

namespace {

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
    // After a seek to the end the position is the size. If that seek fails, the chunk loop below
    // takes over; each ErrorSlot starts with a null error, so the failed seek does not disturb the
    // next call.
    if (G_IS_SEEKABLE(stream.get()) && g_seekable_can_seek(G_SEEKABLE(stream.get())) &&
        g_seekable_seek(G_SEEKABLE(stream.get()), 0, G_SEEK_END, nullptr, ErrorSlot(error))) {
        // The size is checked before memory is taken for it. The seek back to the start is needed
        // because a read from the end would get nothing.
        const goffset size = g_seekable_tell(G_SEEKABLE(stream.get()));
        if (size < 0 || static_cast<std::uint64_t>(size) > kMaxBinarySize ||
            !g_seekable_seek(G_SEEKABLE(stream.get()), 0, G_SEEK_SET, nullptr, ErrorSlot(error)))
            return false;
        bytes.resize(static_cast<std::size_t>(size));
        gsize got = 0;
        // g_input_stream_read_all also succeeds when the stream ends early, so the count has to be
        // compared as well.
        return g_input_stream_read_all(stream.get(), bytes.data(), bytes.size(), &got, nullptr, ErrorSlot(error)) &&
               got == bytes.size();
    }
    std::uint8_t chunk[65536];
    for (;;) {
        gsize got = 0;
        // A stream of 150000 bytes comes as 65536, 65536 and 18928, then a read of 0 marks its
        // end.
        if (!g_input_stream_read_all(stream.get(), chunk, sizeof chunk, &got, nullptr, ErrorSlot(error)))
            return false;
        if (got == 0)
            return true;
        // Tested before the append, so bytes never grows past the cap; a stream of exactly 64 MiB
        // still passes.
        if (bytes.size() + got > kMaxBinarySize)
            return false;
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
}

class Row {
public:
    explicit Row(LibmsiRecord* record) : record_(record) {}
    std::int32_t Int(unsigned field) const { return libmsi_record_get_int(record_, field); }
    bool IsNull(unsigned field) const { return libmsi_record_is_null(record_, field); }
    bool String(unsigned field, std::wstring& value) const { return ReadString(record_, field, value); }
    bool Stream(unsigned field, std::vector<std::uint8_t>& bytes) const { return ReadStream(record_, field, bytes); }

private:
    LibmsiRecord* record_;
};

class Source {
public:
    Source(LibmsiDatabase* database, ReadFailure& failure) : database_(database), failure_(failure) {}

    template <typename OnRow>
    bool Rows(const char* query, const std::wstring& what, OnRow onRow)
    {
        UniqueError error;
        UniqueQuery view(libmsi_query_new(database_, query, ErrorSlot(error)));
        if (view && libmsi_query_execute(view.get(), nullptr, ErrorSlot(error))) {
            for (;;) {
                // The ErrorSlot temporary ends with this declaration and stores the outcome in
                // error, null when the fetch set none, so the test below sees this fetch and not
                // an earlier call.
                UniqueRecord record(libmsi_query_fetch(view.get(), ErrorSlot(error)));
                if (!record) {
                    // The end of the rows is a fetch without a record or an error.
                    if (!error)
                        return true;
                    break;
                }
                Row row(record.get());
                if (!onRow(row)) {
                    // A refused row leaves no GError, which WindowsCode would turn into 1627. 13
                    // is ERROR_INVALID_DATA, the code the msi.dll reader gives in the same case.
                    failure_ = {13, L"cannot read " + what};
                    return false;
                }
            }
        }
        failure_ = {WindowsCode(error.get()), L"cannot read " + what};
        return false;
    }

private:
    LibmsiDatabase* database_;
    ReadFailure& failure_;
};

}  // namespace

bool ReadPackage(const std::wstring& path, keltinst::core::PackageTables& tables, ReadFailure& failure)
{
    // Comes before the open, so that a failed open is not logged as well as returned.
    QuietLibmsi();
    UniqueError error;
    UniqueDatabase database(libmsi_database_new(keltinst::core::Utf8FromWide(path).c_str(), LIBMSI_DB_FLAGS_READONLY,
                                                nullptr, ErrorSlot(error)));
    if (!database) {
        failure = {WindowsCode(error.get()), L"cannot open it as an installer database"};
        return false;
    }
    Source source(database.get(), failure);
    return TablesReader<Source>(source).Read(tables);
}

}  // namespace keltcheck
