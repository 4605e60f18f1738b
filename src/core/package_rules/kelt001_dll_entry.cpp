// KELT001: the entry point exists, and is one the installer can call.
#include "core/package_rules/rules.h"

namespace keltinst::core::rules {

bool IsCallable(const ModuleAction& action)
{
    return action.binary.exports.contains(action.row.target) && action.entry != nullptr &&
           action.entry->execution != ActionExecution::HostEntry;
}

void CheckDllEntry(Context& context, const ModuleAction& action)
{
    const CustomActionRow& row = action.row;
    if (!action.binary.exports.contains(row.target)) {
        context.Add(Severity::Error, 1, row.action,
                    L"DllEntry " + Quoted(row.target) + L" is not an export of keltinst.dll (Binary " +
                        Quoted(action.binary.binary->name) +
                        L"): name one of its custom actions, as listed in docs/actions.md");
        return;
    }
    if (action.entry != nullptr && action.entry->execution == ActionExecution::HostEntry)
        context.Add(Severity::Error, 1, row.action,
                    L"DllEntry " + Quoted(row.target) +
                        L" is a setup host's entry point, which takes two strings instead of a session: use " +
                        std::wstring(action.entry->useInstead));
}

}  // namespace keltinst::core::rules
