// The rollback fix of keltcheck for Linux, through libmsi: the same rows set as
// by the Windows fix (rollback_fix.cpp), in one transaction.
#include "rollback_fix.h"

#include "libmsi_handles.h"

#include "core/text_utf8.h"

#include <map>
#include <unordered_map>

namespace keltcheck {

namespace {

// One pass over the CustomAction table checks that every fix finds its row with
// the type it was made from, and counts the rows of each type. libmsi has no
// update through a fetched record: the rows are set by queries whose values are
// parameters, so no name from the package goes into a query's text. Where every
// row of a type is to get the same new type (as when a build left the bits out
// of all its rollback actions), one query sets them all; other rows one by one.
std::uint32_t SetTypes(LibmsiDatabase* database, const std::vector<keltinst::core::TypeFix>& fixes)
{
    std::unordered_map<std::wstring, const keltinst::core::TypeFix*> wanted;
    for (const keltinst::core::TypeFix& fix : fixes)
        wanted.emplace(fix.action, &fix);
    std::map<std::int32_t, std::size_t> rowsOfType;
    UniqueError error;
    {
        UniqueQuery view(libmsi_query_new(database, "SELECT `Action`, `Type` FROM `CustomAction`", ErrorSlot(error)));
        if (!view || !libmsi_query_execute(view.get(), nullptr, ErrorSlot(error)))
            return WindowsCode(error.get());
        std::size_t found = 0;
        for (;;) {
            UniqueRecord record(libmsi_query_fetch(view.get(), ErrorSlot(error)));
            if (!record) {
                if (error)
                    return WindowsCode(error.get());
                break;
            }
            std::wstring action;
            if (!ReadString(record.get(), 1, action))
                return 13;
            const std::int32_t type = libmsi_record_get_int(record.get(), 2);
            ++rowsOfType[type];
            const auto fix = wanted.find(action);
            if (fix == wanted.end())
                continue;
            if (type != fix->second->from)
                return 13;
            ++found;
        }
        if (found != fixes.size())
            return 13;
    }
    // The new type of each old one whose rows all get it, and how many fixes have it.
    std::map<std::int32_t, std::pair<std::int32_t, std::size_t>> whole;
    std::map<std::int32_t, bool> mixed;
    for (const keltinst::core::TypeFix& fix : fixes) {
        auto [entry, added] = whole.try_emplace(fix.from, fix.to, 0);
        if (!added && entry->second.first != fix.to)
            mixed[fix.from] = true;
        ++entry->second.second;
    }
    UniqueQuery byType(
        libmsi_query_new(database, "UPDATE `CustomAction` SET `Type` = ? WHERE `Type` = ?", ErrorSlot(error)));
    UniqueQuery byAction(
        libmsi_query_new(database, "UPDATE `CustomAction` SET `Type` = ? WHERE `Action` = ?", ErrorSlot(error)));
    if (!byType || !byAction)
        return WindowsCode(error.get());
    for (const auto& [from, group] : whole) {
        if (mixed.contains(from) || group.second != rowsOfType[from])
            continue;
        UniqueRecord values(libmsi_record_new(2));
        if (!values || !libmsi_record_set_int(values.get(), 1, group.first) ||
            !libmsi_record_set_int(values.get(), 2, from))
            return 8;
        if (!libmsi_query_execute(byType.get(), values.get(), ErrorSlot(error)))
            return WindowsCode(error.get());
        libmsi_query_close(byType.get(), nullptr);
    }
    for (const keltinst::core::TypeFix& fix : fixes) {
        const auto& group = whole.at(fix.from);
        if (!mixed.contains(fix.from) && group.second == rowsOfType[fix.from])
            continue;
        UniqueRecord values(libmsi_record_new(2));
        if (!values || !libmsi_record_set_int(values.get(), 1, fix.to) ||
            !libmsi_record_set_string(values.get(), 2, keltinst::core::Utf8FromWide(fix.action).c_str()))
            return 8;
        if (!libmsi_query_execute(byAction.get(), values.get(), ErrorSlot(error)))
            return WindowsCode(error.get());
        libmsi_query_close(byAction.get(), nullptr);
    }
    return 0;
}

}  // namespace

bool WriteTypeFixes(const std::wstring& path, const std::vector<keltinst::core::TypeFix>& fixes,
                    ReadFailure& failure)
{
    if (fixes.empty())
        return true;
    QuietLibmsi();
    UniqueError error;
    UniqueDatabase database(libmsi_database_new(keltinst::core::Utf8FromWide(path).c_str(), LIBMSI_DB_FLAGS_TRANSACT,
                                                nullptr, ErrorSlot(error)));
    if (!database) {
        failure = {WindowsCode(error.get()), L"cannot open it for writing"};
        return false;
    }
    const std::uint32_t rc = SetTypes(database.get(), fixes);
    if (rc != 0) {
        // Released without a commit: nothing of the transaction is written.
        failure = {rc, L"cannot set the corrected types"};
        return false;
    }
    if (!libmsi_database_commit(database.get(), ErrorSlot(error))) {
        failure = {WindowsCode(error.get()), L"cannot write the corrected types"};
        return false;
    }
    return true;
}

}  // namespace keltcheck
