/*
 * Opens an installer package through msi.dll and feeds its rows to the shared TablesReader, which
 * decides what is read. ReadPackage opens the database read-only and wraps it in a Source; for
 * each query, Rows hands every fetched record as a Row to a callback. Row takes text and streams
 * through ReadString and ReadStream, so their rules on length and size hold for each table. A
 * failed query, or a row that its callback refuses, ends the read and fills the caller's
 * ReadFailure.
 */
#include "package_reader.h"
#include "msi_record.h"

#include "package_tables.h"

#include "win32/handles.h"

#include <msiquery.h>

namespace keltcheck {

bool ReadString(MSIHANDLE record, UINT field, std::wstring& value)
{
    // One character holds an empty value and its terminator.
    DWORD size = 1;
    wchar_t empty[1] = {L'\0'};
    // An empty value succeeds here at once. For a longer one the call returns ERROR_MORE_DATA and
    // sets size to the length without the terminator: "abc" gives 3, so the second call gets room
    // for 4.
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
    // The second call has set capacity to the characters copied, 3 for "abc", so the terminator
    // stays out of the value.
    value.assign(buffer.data(), capacity);
    return true;
}

namespace {

using keltinst::win32::UniqueMsiHandle;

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
        // Without this stop a stream that ends early would loop forever; got stays below size, so
        // the result is false.
        if (chunk == 0)
            break;
        got += chunk;
    }
    bytes.resize(got);
    return got == size;
}

class Row {
public:
    explicit Row(MSIHANDLE record) : record_(record) {}
    std::int32_t Int(unsigned field) const { return MsiRecordGetInteger(record_, field); }
    bool IsNull(unsigned field) const { return MsiRecordIsNull(record_, field); }
    bool String(unsigned field, std::wstring& value) const { return ReadString(record_, field, value); }
    bool Stream(unsigned field, std::vector<std::uint8_t>& bytes) const { return ReadStream(record_, field, bytes); }

private:
    MSIHANDLE record_;
};

class Source {
public:
    Source(MSIHANDLE database, ReadFailure& failure) : database_(database), failure_(failure) {}

    // The queries are ASCII.
    template <typename OnRow>
    bool Rows(const char* query, const std::wstring& what, OnRow onRow)
    {
        const std::string narrow(query);
        const std::wstring wide(narrow.begin(), narrow.end());
        UniqueMsiHandle view;
        UINT rc = MsiDatabaseOpenViewW(database_, wide.c_str(), view.put());
        if (rc == ERROR_SUCCESS)
            rc = MsiViewExecute(view.get(), 0);
        while (rc == ERROR_SUCCESS) {
            UniqueMsiHandle record;
            rc = MsiViewFetch(view.get(), record.put());
            if (rc == ERROR_NO_MORE_ITEMS)
                return true;
            Row row(record.get());
            // A refused row becomes an error code, which ends the loop and reaches the failure
            // below. A failed fetch never gets to the callback.
            if (rc == ERROR_SUCCESS && !onRow(row))
                rc = ERROR_INVALID_DATA;
        }
        failure_ = {rc, L"cannot read " + what};
        return false;
    }

private:
    MSIHANDLE database_;
    ReadFailure& failure_;
};

}  // namespace

bool ReadPackage(const std::wstring& path, keltinst::core::PackageTables& tables, ReadFailure& failure)
{
    UniqueMsiHandle database;
    const UINT rc = MsiOpenDatabaseW(path.c_str(), MSIDBOPEN_READONLY, database.put());
    if (rc != ERROR_SUCCESS) {
        failure = {rc, L"cannot open it as an installer database"};
        return false;
    }
    Source source(database.get(), failure);
    return TablesReader<Source>(source).Read(tables);
}

}  // namespace keltcheck
