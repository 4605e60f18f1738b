// KELT002: the execution each export needs, and a deferred action inside the script.
#include "core/package_rules/include_actions.h"
#include "core/package_rules/rules.h"

namespace keltinst::core::rules {

void CheckExecution(Context& context, const ModuleAction& action)
{
    const CustomActionRow& row = action.row;
    const ModuleExport& entry = *action.entry;
    const bool inScript = (row.type & kInScript) != 0;
    const std::wstring type = L" (type " + Number(row.type) + L")";
    // A rollback action built without its bits gets one line, from KELT005.
    const bool rollbackWithoutBits = !RollbackSuffixOf(row.action).empty() && !HasRollbackBits(row.type);
    // A deferred action of keltinst.wxs gets the bits the include declares from --fix.
    const IncludeAction* declared = FindIncludeAction(row, true);
    if (!rollbackWithoutBits && declared != nullptr && (declared->execution & kRollbackOrCommit) == 0 &&
        LacksExecution(row.type, declared->execution))
        context.AddFix({row.action, row.type, WithExecution(row.type, declared->execution), 2});
    if (entry.execution == ActionExecution::Deferred && !inScript && !rollbackWithoutBits) {
        context.Add(Severity::Error, 2, row.action,
                    row.target + L" changes the system but runs immediate" + type +
                        L": declare it Execute=\"deferred\" Impersonate=\"no\"");
    } else if (entry.execution == ActionExecution::Deferred && (row.type & kNoImpersonate) == 0) {
        context.Add(Severity::Error, 2, row.action,
                    row.target + L" runs impersonated" + type +
                        L", without the rights to change the system: declare it Impersonate=\"no\"");
    } else if (entry.execution == ActionExecution::Immediate && inScript) {
        context.Add(Severity::Error, 2, row.action,
                    row.target + L" reads or publishes installer properties but runs deferred" + type +
                        L", where it cannot: declare it Execute=\"immediate\"");
    }
    if (!inScript)
        return;

    if (context.ui.Scheduled(row.action) != nullptr)
        context.Add(Severity::Error, 2, row.action,
                    L"a deferred action in InstallUISequence, where it cannot run: schedule it in "
                    L"InstallExecuteSequence between InstallInitialize and InstallFinalize");
    const SequenceRow* at = action.scheduled;
    if (at == nullptr)
        return;
    const SequenceRow* first = context.execute.Scheduled(L"InstallInitialize");
    const SequenceRow* last = context.execute.Scheduled(L"InstallFinalize");
    if (first == nullptr || last == nullptr) {
        context.Add(Severity::Error, 2, row.action,
                    L"a deferred action, but InstallExecuteSequence lacks InstallInitialize or InstallFinalize: "
                    L"schedule both around it");
    } else if (!RunsBefore(*first, *at) || !RunsBefore(*at, *last)) {
        context.Add(Severity::Error, 2, row.action,
                    L"a deferred action at " + Position(at->sequence) +
                        L" in InstallExecuteSequence, outside InstallInitialize (" + Number(first->sequence) +
                        L") to InstallFinalize (" + Number(last->sequence) + L"): schedule it between them");
    }
}

}  // namespace keltinst::core::rules
