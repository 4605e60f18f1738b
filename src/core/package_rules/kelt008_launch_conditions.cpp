// KELT008: InvalidProductVersion is set before a launch condition reads it.
#include "core/package_rules/rules.h"

#include <algorithm>

namespace keltinst::core::rules {

void CheckLaunchConditions(Context& context)
{
    const std::vector<std::wstring>& conditions = context.tables.launchConditions;
    const auto reads = std::find_if(conditions.begin(), conditions.end(), [](const std::wstring& condition) {
        return ConditionReadsProperty(condition, L"InvalidProductVersion");
    });
    if (reads == conditions.end())
        return;
    for (const Sequence* sequence : context.Sequences()) {
        const SequenceRow* launch = sequence->Scheduled(L"LaunchConditions");
        if (launch == nullptr)
            continue;
        std::vector<const SequenceRow*> checks;
        bool before = false;
        for (const auto& [name, row] : context.ModuleActions()) {
            const SequenceRow* at = sequence->Scheduled(name);
            if (row->target != L"MsiCheckSupportedVersion" || at == nullptr)
                continue;
            checks.push_back(at);
            before = before || RunsBefore(*at, *launch);
        }
        if (before)
            continue;
        const std::wstring where = std::wstring(sequence->name) + L", whose launch condition " + Quoted(*reads) +
                                   L" reads InvalidProductVersion: schedule it before " + Number(launch->sequence);
        for (const SequenceRow* check : checks)
            context.Add(Severity::Error, 8, check->action,
                        L"runs at " + Position(check->sequence) + L", after LaunchConditions (" +
                            Position(launch->sequence) + L") in " + where);
        if (checks.empty())
            context.Add(Severity::Error, 8, L"LaunchConditions",
                        L"no MsiCheckSupportedVersion action sets InvalidProductVersion before it in " + where);
    }
}

}  // namespace keltinst::core::rules
