// KELT011: an action of the module, or one that sets its data, at a number that
// never runs.
#include "core/package_rules/rules.h"

namespace keltinst::core::rules {

namespace {

bool ServesTheModule(const Context& context, std::wstring_view action)
{
    if (context.ModuleActionNamed(action) != nullptr)
        return true;
    const CustomActionRow* found = context.Action(action);
    return found != nullptr && (found->type & kBaseTypeMask) == kPropertyFromText &&
           context.ModuleActionNamed(found->source) != nullptr;
}

}  // namespace

void CheckNumbers(Context& context)
{
    for (const Sequence* sequence : context.Sequences()) {
        for (const SequenceRow& row : sequence->rows) {
            if (PlacementOf(row.sequence) != Placement::Never || !ServesTheModule(context, row.action))
                continue;
            context.Add(Severity::Warning, 11, row.action,
                        NumberNote(row.sequence) + L": give it a number above 0 in " + std::wstring(sequence->name) +
                            L" (-1 to -4 run only when the install ends), or take it out of the sequence");
        }
    }
}

}  // namespace keltinst::core::rules
