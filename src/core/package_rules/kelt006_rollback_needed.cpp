// KELT006: a deferred change that has an inverse is undone by a rollback when
// the install fails.
#include "core/package_rules/rules.h"

namespace keltinst::core::rules {

void CheckRollbackNeeded(Context& context, const ModuleAction& action)
{
    const CustomActionRow& row = action.row;
    const ModuleExport& entry = *action.entry;
    if (!RollbackSuffixOf(row.action).empty() || entry.execution != ActionExecution::Deferred ||
        entry.inverse.empty() || (row.type & kInScript) == 0 || (row.type & kRollbackOrCommit) != 0)
        return;
    const SequenceRow* scheduled = action.scheduled;
    if (scheduled == nullptr)
        return;

    // NAME.Rollback, or any rollback action that calls the inverse, before it.
    const std::wstring named = row.action + std::wstring(kRollbackSuffix);
    const SequenceRow* namedAt =
        context.ModuleActionNamed(named) != nullptr ? context.execute.Scheduled(named) : nullptr;
    const std::optional<std::int32_t> earliest = context.EarliestRollback(entry.inverse);
    const bool undone = (namedAt != nullptr && RunsBefore(*namedAt, *scheduled)) ||
                        (earliest && RunsBefore(SequenceRow{{}, {}, *earliest}, *scheduled));
    // Its condition is the package's to choose: a rollback may rightly run less
    // often (the settings' rollback spares values that were there before).
    const ModuleExport* inverse = FindModuleExport(entry.inverse);
    const std::wstring withData = inverse != nullptr && inverse->data != ActionData::None ? L", with its data" : L"";
    if (!undone)
        context.Add(Severity::Warning, 6, row.action,
                    L"changes the system, but no rollback action undoes it when the install fails: schedule " +
                        row.action + L".Rollback (DllEntry " + std::wstring(entry.inverse) + withData +
                        L") just before it");
}

}  // namespace keltinst::core::rules
