// KELT016: a removal, its rollback and the actions that set their data run only
// in the removal of the last product that holds what it undoes: the guard of
// the component that carries it ($COMPONENT=2, the component absent afterwards).
#include "core/package_rules/rules.h"

namespace keltinst::core::rules {

namespace {

// Undoes the log-file switch of the install: a removal too, though no rollback.
constexpr std::wstring_view kLogFileOff = L"MsiDeactivateLogFile";

// Whether the condition holds only where the action state of some component it
// names is 2 (absent).
Implication Guarded(Context& context, const std::wstring& condition)
{
    Implication result = Implication::Fails;
    for (const std::wstring& name : context.NamesOf(condition)) {
        if (name.size() < 2 || name[0] != L'$')
            continue;
        const Implication guarded = context.Implies(condition, name + L"=2");
        if (guarded == Implication::Holds)
            return guarded;
        if (guarded == Implication::TooComplex)
            result = guarded;
    }
    return result;
}

// The component that installs a file the text names ([#file]); empty: none.
std::wstring_view ComponentOfFileIn(const Context& context, std::wstring_view text)
{
    for (const std::wstring& file : FilesRead(text)) {
        const std::wstring_view component = context.ComponentOfFile(file);
        if (!component.empty())
            return component;
    }
    return {};
}

// The component that installs a file the text names, directly or through a
// property that a property-setting action sets to one; each property's setters
// are read once, however many removals read it.
std::wstring_view ComponentNamedBy(Context& context, std::wstring_view text)
{
    const std::wstring_view direct = ComponentOfFileIn(context, text);
    if (!direct.empty())
        return direct;
    for (const std::wstring& property : PropertiesRead(text)) {
        auto known = context.componentOfProperty.find(property);
        if (known == context.componentOfProperty.end()) {
            std::wstring_view component;
            for (const CustomActionRow* setter : context.DataSetters(property)) {
                component = ComponentOfFileIn(context, setter->target);
                if (!component.empty())
                    break;
            }
            // The key lives as long as the setter's row: a property with a setter is its Source.
            const std::vector<const CustomActionRow*>& setters = context.DataSetters(property);
            if (setters.empty())
                continue;
            known = context.componentOfProperty.emplace(setters.front()->source, component).first;
        }
        if (!known->second.empty())
            return known->second;
    }
    return {};
}

}  // namespace

void CheckComponentGuard(Context& context, const ModuleAction& action)
{
    const CustomActionRow& row = action.row;
    const ModuleExport& entry = *action.entry;
    const bool removal = !entry.removes.empty() || entry.name == kLogFileOff;
    if (!removal || action.scheduled == nullptr || IsRollback(row) || (row.type & kRollbackOrCommit) != 0)
        return;
    const std::wstring removes = entry.removes.empty() ? L"the value LogFile" : std::wstring(entry.removes);

    // The removal, its rollback and the actions that set their data.
    std::vector<const CustomActionRow*> members{&row};
    const CustomActionRow* rollback = context.ModuleActionNamed(row.action + std::wstring(kRollbackSuffix));
    if (rollback != nullptr)
        members.push_back(rollback);
    const std::size_t owners = members.size();
    for (std::size_t i = 0; i < owners; ++i) {
        for (const CustomActionRow* setter : context.DataSetters(members[i]->action))
            members.push_back(setter);
    }
    std::wstring_view component;
    for (std::size_t i = owners; i < members.size() && component.empty(); ++i)
        component = ComponentNamedBy(context, members[i]->target);

    const std::wstring name = component.empty() ? L"COMPONENT" : std::wstring(component);
    const std::wstring which = component.empty()
                                   ? L", COMPONENT the component that carries " + removes
                                   : L" (" + name + L" installs the file its data names)";
    for (const CustomActionRow* member : members) {
        const SequenceRow* at = context.execute.Scheduled(member->action);
        if (at == nullptr || context.NeverHolds(at->condition))
            continue;
        const Implication guarded = Guarded(context, at->condition);
        if (guarded == Implication::Holds || !context.FirstReport(16, member->action))
            continue;
        const std::wstring role = member == &row       ? L"removes " + removes
                                  : member == rollback ? L"undoes " + row.action
                                                       : L"sets the data of " + row.action;
        context.Add(Severity::Warning, 16, member->action,
                    std::wstring(guarded == Implication::TooComplex ? L"condition too complex to compare: " : L"") +
                        role + L" without the component guard (" + ConditionText(at->condition) +
                        L"): it also runs where another product still holds what it undoes (the old version's "
                        L"removal inside a major upgrade, one of two versions side by side); give it the condition "
                        L"REMOVE=\"ALL\" AND NOT UPGRADINGPRODUCTCODE AND $" + name + L"=2" + which +
                        L"; for wixl write $$" + name + L"=2, as it takes a lone $ away");
    }
}

}  // namespace keltinst::core::rules
