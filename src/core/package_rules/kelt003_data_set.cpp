// KELT003: a scheduled deferred action that reads data has it set before it,
// wherever it runs.
#include "core/package_rules/rules.h"

namespace keltinst::core::rules {

void CheckDataSet(Context& context, const ModuleAction& action)
{
    const CustomActionRow& row = action.row;
    const SequenceRow* scheduled = action.scheduled;
    if ((row.type & kInScript) == 0 || action.entry->data == ActionData::None || scheduled == nullptr)
        return;
    const std::vector<const CustomActionRow*>& setters = context.DataSetters(row.action);
    if (setters.empty()) {
        context.Add(Severity::Error, 3, row.action,
                    L"no property-setting action (type 51) fills its CustomActionData: add one that sets the "
                    L"property " + Quoted(row.action) + L" before it (as " + row.action + L".SetData)");
        return;
    }
    std::vector<const SequenceRow*> before;
    std::wstring numbers;
    for (const CustomActionRow* setter : setters) {
        const SequenceRow* at = context.execute.Row(setter->action);
        if (at != nullptr && RunsBefore(*at, *scheduled))
            before.push_back(at);
        else if (at != nullptr && PlacementOf(at->sequence) != Placement::InOrder)
            numbers += L" (" + setter->action + L": " + NumberNote(at->sequence) + L")";
    }
    if (before.empty()) {
        context.Add(Severity::Error, 3, row.action,
                    L"its CustomActionData is set by " + Names(setters) + L", which is not scheduled before it (at " +
                        Position(scheduled->sequence) + L") in InstallExecuteSequence" + numbers +
                        L": schedule it before");
        return;
    }
    const std::wstring wider = AnyOf(before);
    const Implication covered = context.Implies(scheduled->condition, wider);
    if (covered == Implication::Fails) {
        context.Add(Severity::Error, 3, row.action,
                    L"it runs under " + ConditionText(scheduled->condition) + L" but its data is set only under " +
                        ConditionText(wider) + L": give the property-setting action a condition at least as wide");
    } else if (covered != Implication::Holds) {
        const std::wstring why = covered == Implication::TooComplex ? L"condition too complex to compare: its condition "
                                                                    : L"cannot compare its condition ";
        context.Add(Severity::Warning, 3, row.action,
                    why + ConditionText(scheduled->condition) + L" with that of its property-setting action, " +
                        ConditionText(wider) + L": make sure its data is set whenever it runs");
    }
}

}  // namespace keltinst::core::rules
