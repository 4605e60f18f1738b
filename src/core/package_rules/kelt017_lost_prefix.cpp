// KELT017: a condition that compares a component's or feature's key as if it
// were a property: the $, ?, & or ! before it was lost (wixl takes a lone $
// away), and the condition reads a property that nothing sets.
#include "core/package_rules/rules.h"

namespace keltinst::core::rules {

void CheckLostPrefix(Context& context)
{
    for (const Sequence* sequence : context.Sequences()) {
        for (const SequenceRow& row : sequence->rows) {
            if (PlacementOf(row.sequence) == Placement::Never)
                continue;
            for (const std::wstring& name : BareNamesComparedEqual(row.condition)) {
                const bool component = context.IsComponent(name);
                const bool feature = context.IsFeature(name);
                if ((!component && !feature) || context.PropertySet(name))
                    continue;
                std::wstring states;
                if (component)
                    states = L"a component, whose action state is $" + name + L" and installed state ?" + name;
                if (feature)
                    states += (states.empty() ? L"a feature" : L", and a feature") + std::wstring(L", whose action state is &") +
                              name + L" and installed state !" + name;
                context.Add(Severity::Warning, 17, row.action,
                            L"its condition in " + std::wstring(sequence->name) + L" compares " + name +
                                L" as a property (" + ConditionText(row.condition) +
                                L"), which no table of the package sets: " + name + L" is " + states +
                                L"; the prefix was likely lost (for wixl write $$" + name +
                                L", as it takes a lone $ away), and the condition never holds as meant");
            }
        }
    }
}

}  // namespace keltinst::core::rules
