// KELT005: a rollback action carries the rollback bits, stands before the action
// it undoes, and calls the export that reverses that action's.
#include "core/package_rules/include_actions.h"
#include "core/package_rules/rules.h"

namespace keltinst::core::rules {

namespace {

// An action of keltinst.wxs that the build wrote without the bits the include
// declares for it (wixl 0.101 writes every rollback and commit action as an
// immediate one).
void CheckDeclared(Context& context, const CustomActionRow& row, const IncludeAction& declared)
{
    if (!LacksExecution(row.type, declared.execution))
        return;
    const std::int32_t wanted = WithExecution(row.type, declared.execution);
    const std::wstring kind(ExecutionName(declared.execution));
    context.AddFix({row.action, row.type, wanted, 5});
    context.Add(Severity::Error, 5, row.action,
                L"a " + kind + L" action of keltinst.wxs without its " + kind + L" bits (type " + Number(row.type) +
                    L"): it runs in every install where its condition holds, not only as the include declares; its "
                    L"type must be " + Number(wanted) + L" (Execute=\"" + kind +
                    L"\"; keltcheck --fix corrects a database that the build wrote without them)");
}

}  // namespace

// The include's own actions that are not the module's (WineRepairOldVersion):
// the rules about one action of the module do not see them.
void CheckIncludeActions(Context& context)
{
    for (const IncludeAction& declared : IncludeActions()) {
        if (declared.source.empty())
            continue;
        const CustomActionRow* row = context.Action(declared.action);
        if (row != nullptr && FindIncludeAction(*row, false) == &declared)
            CheckDeclared(context, *row, declared);
    }
}

void CheckRollbackAction(Context& context, const ModuleAction& action)
{
    const CustomActionRow& row = action.row;
    const std::wstring_view suffix = RollbackSuffixOf(row.action);
    if (suffix.empty()) {
        // Declared a rollback or commit action by the include, though not named as one.
        const IncludeAction* declared = FindIncludeAction(row, true);
        if (declared != nullptr && (declared->execution & kRollbackOrCommit) != 0)
            CheckDeclared(context, row, *declared);
        return;
    }
    const std::wstring forward = row.action.substr(0, row.action.size() - suffix.size());
    if (!HasRollbackBits(row.type)) {
        context.AddFix({row.action, row.type, WithRollbackBits(row.type)});
        context.Add(Severity::Error, 5, row.action,
                    L"a rollback action without the rollback bits (type " + Number(row.type) +
                        L"): it runs in every install, not only when one fails; its type must be " +
                        Number(WithRollbackBits(row.type)) +
                        L" (Execute=\"rollback\"; keltcheck --fix corrects a database that the build wrote without them)");
    }
    for (const Sequence* sequence : context.Sequences()) {
        const SequenceRow* own = sequence->Scheduled(row.action);
        const SequenceRow* undone = sequence->Scheduled(forward);
        if (own != nullptr && undone != nullptr && !RunsBefore(*own, *undone))
            context.Add(Severity::Error, 5, row.action,
                        L"a rollback action at " + Position(own->sequence) + L" in " + std::wstring(sequence->name) +
                            L", after " + forward + L" (" + Position(undone->sequence) +
                            L"): schedule it just before the action it undoes");
    }
    // A restore repeats its action's export; only NAME.Rollback reverses it.
    const CustomActionRow* forwardRow = suffix == kRollbackSuffix ? context.ModuleActionNamed(forward) : nullptr;
    const ModuleExport* forwardEntry = forwardRow ? FindModuleExport(forwardRow->target) : nullptr;
    if (forwardEntry != nullptr && !forwardEntry->inverse.empty() && row.target != forwardEntry->inverse)
        context.Add(Severity::Warning, 5, row.action,
                    L"undoes " + forward + L" with " + row.target + L", which does not reverse " + forwardRow->target +
                        L": call " + std::wstring(forwardEntry->inverse));
}

}  // namespace keltinst::core::rules
