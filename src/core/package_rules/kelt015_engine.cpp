// KELT015: the property that tells Wine's engine from Windows belongs to the
// steps that answer Wine's engine, and to nothing else.
#include "core/package_rules/rules.h"

namespace keltinst::core::rules {

void CheckEngine(Context& context, const ModuleAction& action)
{
    const CustomActionRow& row = action.row;
    for (const Sequence* sequence : context.Sequences()) {
        const SequenceRow* at = sequence->Scheduled(row.action);
        if (at == nullptr)
            continue;
        for (const std::wstring& property : context.NamesOf(at->condition)) {
            if (context.EngineProperties().contains(property)) {
                context.Add(Severity::Warning, 15, row.action,
                            L"its condition in " + std::wstring(sequence->name) + L" reads " + property +
                                L", which tells Wine's engine from Windows: a module action does the same on every "
                                L"engine; take " + property + L" out of its condition");
                return;
            }
        }
    }
}

// InstallExecute inside the script answers only Wine's engine (which rolls
// InstallFiles back before the custom rollbacks written with it).
void CheckWineSteps(Context& context)
{
    const SequenceRow* step = context.execute.Scheduled(L"InstallExecute");
    const SequenceRow* first = context.execute.Scheduled(L"InstallInitialize");
    const std::set<std::wstring>& engine = context.EngineProperties();
    if (step == nullptr || first == nullptr || engine.empty() || !RunsBefore(*first, *step))
        return;
    if (context.NeverHolds(step->condition))
        return;
    for (const std::wstring& property : context.NamesOf(step->condition)) {
        if (engine.contains(property) && context.Implies(step->condition, property) == Implication::Holds)
            return;
    }
    context.Add(Severity::Warning, 15, L"InstallExecute",
                L"runs on every engine (" + ConditionText(step->condition) +
                    L"), but inside the script it only answers Wine's engine: add " + *engine.begin() +
                    L" (AppSearch finds Wine's engine by it) to its condition");
}

}  // namespace keltinst::core::rules
