#include "rollback_fix.h"
#include "msi_record.h"

#include "win32/handles.h"

#include <msiquery.h>

#include <unordered_map>

namespace keltcheck {

namespace {

using keltinst::win32::UniqueMsiHandle;

// One pass over the CustomAction table: each row named by a fix gets its type
// through the view that fetched it, so the work grows with the table, and no
// name from the package goes into a query's text. Every fix must find its row
// with the type it was made from.
UINT SetTypes(MSIHANDLE database, const std::vector<keltinst::core::TypeFix>& fixes)
{
    std::unordered_map<std::wstring, const keltinst::core::TypeFix*> wanted;
    for (const keltinst::core::TypeFix& fix : fixes)
        wanted.emplace(fix.action, &fix);
    UniqueMsiHandle view;
    UINT rc = MsiDatabaseOpenViewW(database, L"SELECT `Action`, `Type` FROM `CustomAction`", view.put());
    if (rc == ERROR_SUCCESS)
        rc = MsiViewExecute(view.get(), 0);
    std::size_t done = 0;
    while (rc == ERROR_SUCCESS) {
        UniqueMsiHandle record;
        rc = MsiViewFetch(view.get(), record.put());
        if (rc == ERROR_NO_MORE_ITEMS)
            return done == fixes.size() ? ERROR_SUCCESS : ERROR_INVALID_DATA;
        std::wstring action;
        if (rc == ERROR_SUCCESS && !ReadString(record.get(), 1, action))
            rc = ERROR_INVALID_DATA;
        if (rc != ERROR_SUCCESS)
            break;
        const auto found = wanted.find(action);
        if (found == wanted.end())
            continue;
        if (MsiRecordGetInteger(record.get(), 2) != found->second->from)
            return ERROR_INVALID_DATA;
        rc = MsiRecordSetInteger(record.get(), 2, found->second->to);
        if (rc == ERROR_SUCCESS)
            rc = MsiViewModify(view.get(), MSIMODIFY_UPDATE, record.get());
        wanted.erase(found);
        ++done;
    }
    return rc;
}

}  // namespace

bool WriteTypeFixes(const std::wstring& path, const std::vector<keltinst::core::TypeFix>& fixes,
                    ReadFailure& failure)
{
    if (fixes.empty())
        return true;
    UniqueMsiHandle database;
    UINT rc = MsiOpenDatabaseW(path.c_str(), MSIDBOPEN_TRANSACT, database.put());
    if (rc != ERROR_SUCCESS) {
        failure = {rc, L"cannot open it for writing"};
        return false;
    }
    rc = SetTypes(database.get(), fixes);
    if (rc != ERROR_SUCCESS) {
        // Closed without a commit: nothing of the transaction is written.
        failure = {rc, L"cannot set the corrected types"};
        return false;
    }
    rc = MsiDatabaseCommit(database.get());
    if (rc != ERROR_SUCCESS) {
        failure = {rc, L"cannot write the corrected types"};
        return false;
    }
    return true;
}

}  // namespace keltcheck
