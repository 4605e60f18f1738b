#include "rollback_fix.h"

#include "frame/handles.h"

#include <msiquery.h>

namespace keltcheck {

namespace {

using installer::UniqueMsiHandle;

// The row's type is changed through the view that fetched it, the action's name
// passed as a parameter: no name from the package goes into the query's text.
UINT SetType(MSIHANDLE database, const keltinst::core::TypeFix& fix)
{
    UniqueMsiHandle view;
    UINT rc = MsiDatabaseOpenViewW(database, L"SELECT `Action`, `Type` FROM `CustomAction` WHERE `Action` = ?",
                                   view.put());
    if (rc != ERROR_SUCCESS)
        return rc;
    const UniqueMsiHandle parameters(MsiCreateRecord(1));
    if (!parameters)
        return ERROR_OUTOFMEMORY;
    rc = MsiRecordSetStringW(parameters.get(), 1, fix.action.c_str());
    if (rc == ERROR_SUCCESS)
        rc = MsiViewExecute(view.get(), parameters.get());
    if (rc != ERROR_SUCCESS)
        return rc;
    UniqueMsiHandle record;
    rc = MsiViewFetch(view.get(), record.put());
    if (rc != ERROR_SUCCESS)
        return rc == ERROR_NO_MORE_ITEMS ? ERROR_INVALID_DATA : rc;
    if (MsiRecordGetInteger(record.get(), 2) != fix.from)
        return ERROR_INVALID_DATA;
    rc = MsiRecordSetInteger(record.get(), 2, fix.to);
    if (rc == ERROR_SUCCESS)
        rc = MsiViewModify(view.get(), MSIMODIFY_UPDATE, record.get());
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
    for (const keltinst::core::TypeFix& fix : fixes) {
        rc = SetType(database.get(), fix);
        if (rc != ERROR_SUCCESS) {
            // Closed without a commit: nothing of the transaction is written.
            failure = {rc, L"cannot set the type of " + fix.action};
            return false;
        }
    }
    rc = MsiDatabaseCommit(database.get());
    if (rc != ERROR_SUCCESS) {
        failure = {rc, L"cannot write the corrected types"};
        return false;
    }
    return true;
}

}  // namespace keltcheck
