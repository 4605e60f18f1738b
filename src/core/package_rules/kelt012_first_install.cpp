// KELT012: a first install's action, and the rollback that undoes it, kept out
// of a major upgrade that removes the old version only after the new one has
// run: there the old version's driver entry and service are still in place, and
// a failed upgrade's rollback would take them away.
#include "core/package_rules/rules.h"

#include <algorithm>

namespace keltinst::core::rules {

namespace {

// What the actions of a first install set up, which a major upgrade finds there
// already (from the old version).
struct FirstInstall {
    std::wstring_view action;
    std::wstring_view what;
};
constexpr FirstInstall kFirstInstalls[] = {
    {L"MsiInstall", L"driver entry"},
    {L"MsiInstallHinfSection", L"INF section"},
    {L"MsiAddService", L"service"},
    {L"MsiIncreaseIrpStackSize", L"IRPStackSize"},
};

// RemoveExistingProducts before InstallInitialize: the old version is gone
// before the new one's script, and a first install's actions rightly run.
bool OldVersionGoesFirst(const Context& context)
{
    const SequenceRow* removal = context.execute.Scheduled(L"RemoveExistingProducts");
    const SequenceRow* script = context.execute.Scheduled(L"InstallInitialize");
    return removal != nullptr && script != nullptr && RunsBefore(*removal, *script);
}

}  // namespace

void CheckFirstInstall(Context& context, const ModuleAction& action)
{
    const CustomActionRow& row = action.row;
    const SequenceRow* scheduled = action.scheduled;
    if (scheduled == nullptr || context.UpgradeProperties().empty() || OldVersionGoesFirst(context))
        return;
    const CustomActionRow* forward = &row;
    if (IsRollback(row)) {
        const std::wstring_view name = row.action;
        const std::size_t undone = name.size() - kRollbackSuffix.size();
        forward = EndsWith(name, kRollbackSuffix) ? context.ModuleActionNamed(name.substr(0, undone)) : nullptr;
        if (forward == nullptr || IsRollback(*forward))
            return;
    } else if ((row.type & kRollbackOrCommit) != 0) {
        return;
    }
    const std::wstring_view target = forward == &row ? action.entry->name : std::wstring_view(forward->target);
    const auto first = std::find_if(std::begin(kFirstInstalls), std::end(kFirstInstalls),
                                    [&](const FirstInstall& each) { return each.action == target; });
    if (first == std::end(kFirstInstalls))
        return;
    // A condition that never holds runs nowhere; one that does excludes only
    // properties it names (so the first one it does not name ends the loop).
    if (context.NeverHolds(scheduled->condition))
        return;
    const std::set<std::wstring>& names = context.NamesOf(scheduled->condition);
    for (const std::wstring& property : context.UpgradeProperties()) {
        const Implication spared =
            names.contains(property) ? context.Implies(scheduled->condition, L"NOT " + property) : Implication::Fails;
        if (spared == Implication::Holds)
            continue;
        const std::wstring guard =
            L"add AND NOT " + property + L" (the property the Upgrade table sets for an older version) to its condition";
        std::wstring text;
        if (spared == Implication::TooComplex)
            text = L"condition too complex to compare: " + ConditionText(scheduled->condition) +
                   L" must keep it out of a major upgrade; " + guard;
        else if (forward != &row)
            text = L"undoes " + forward->action + L" also in a major upgrade (" + ConditionText(scheduled->condition) +
                   L"): a failed upgrade takes the old version's " + std::wstring(first->what) + L" away; " + guard;
        else if (first->action == L"MsiIncreaseIrpStackSize")
            text = L"raises IRPStackSize again in a major upgrade (" + ConditionText(scheduled->condition) +
                   L"): every run adds 5; " + guard;
        else
            text = L"sets up the " + std::wstring(first->what) + L" of a first install also in a major upgrade (" +
                   ConditionText(scheduled->condition) +
                   L"), where the old version's is in place: its rollback then takes that away when the upgrade fails; " +
                   guard;
        context.Add(Severity::Warning, 12, row.action, std::move(text));
        return;
    }
}

}  // namespace keltinst::core::rules
