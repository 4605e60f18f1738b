// KELT007: a removal that a major upgrade's removal of the old product would run.
#include "core/package_rules/rules.h"

namespace keltinst::core::rules {

void CheckUpgradeRemoval(Context& context, const ModuleAction& action)
{
    const CustomActionRow& row = action.row;
    const ModuleExport& entry = *action.entry;
    const SequenceRow* scheduled = action.scheduled;
    if (entry.removes.empty() || scheduled == nullptr || (row.type & kRollbackOrCommit) != 0 || IsRollback(row))
        return;
    const Implication spared = context.Implies(scheduled->condition, L"NOT UPGRADINGPRODUCTCODE");
    if (spared == Implication::Holds)
        return;
    if (spared == Implication::TooComplex) {
        context.Add(Severity::Warning, 7, row.action,
                    L"condition too complex to compare: removes " + std::wstring(entry.removes) + L" under " +
                        ConditionText(scheduled->condition) +
                        L": make sure it excludes a major upgrade's removal of the old product (AND NOT "
                        L"UPGRADINGPRODUCTCODE, with the component guard: REMOVE=\"ALL\" AND NOT UPGRADINGPRODUCTCODE "
                        L"AND $COMPONENT=2)");
        return;
    }
    context.Add(Severity::Warning, 7, row.action,
                L"removes " + std::wstring(entry.removes) + L" also when a major upgrade removes the old product (" +
                    ConditionText(scheduled->condition) +
                    L"): add AND NOT UPGRADINGPRODUCTCODE to its condition, with the component guard: REMOVE=\"ALL\" "
                    L"AND NOT UPGRADINGPRODUCTCODE AND $COMPONENT=2 (KELT016)");
}

}  // namespace keltinst::core::rules
