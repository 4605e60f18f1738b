// KELT009: secrets stay out of the installer's log.
#include "core/package_rules/rules.h"

namespace keltinst::core::rules {

// Reports an action whose export handles a secret when its name is not hidden, then each unhidden
// property that the setters of its data read, so one action can give several findings. It reads
// action.entry without a null test, and Run calls it only for a callable action.
void CheckSecret(Context& context, const ModuleAction& action)
{
    const CustomActionRow& row = action.row;
    if (!action.entry->secret)
        return;
    if (!context.Hidden(row.action))
        context.Add(Severity::Error, 9, row.action,
                    L"its CustomActionData carries a secret, but " + Quoted(row.action) +
                        L" is not in MsiHiddenProperties: add it, or the installer logs the value");
    // Two setters may read the same property; the set spans all setters of this action, so the
    // property is added once for it, and starts empty for the next action.
    std::set<std::wstring> reported;
    for (const CustomActionRow* setter : context.DataSetters(row.action)) {
        for (const std::wstring& property : PropertiesRead(setter->target)) {
            if (reported.contains(property) || context.Hidden(property))
                continue;
            reported.insert(property);
            context.Add(Severity::Error, 9, row.action,
                        L"the property " + Quoted(property) +
                            L" carries a secret into its data, but is not in MsiHiddenProperties: add it");
        }
    }
}

}  // namespace keltinst::core::rules
