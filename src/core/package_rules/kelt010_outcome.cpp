// KELT010: a result code that is an outcome rather than a failure is not checked.
#include "core/package_rules/rules.h"

namespace keltinst::core::rules {

void CheckOutcome(Context& context, const ModuleAction& action)
{
    const CustomActionRow& row = action.row;
    // A rollback's result stops nothing: the install has failed already.
    if (action.entry->outcome != 0 && (row.type & kContinue) == 0 && !IsRollback(row))
        context.Add(Severity::Warning, 10, row.action, std::wstring(action.entry->outcomeNote));
}

}  // namespace keltinst::core::rules
