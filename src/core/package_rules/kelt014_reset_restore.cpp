// KELT014: a Reset overwrites a value; a rollback gives the old one back.
#include "core/package_rules/rules.h"

#include <algorithm>

namespace keltinst::core::rules {

namespace {

bool ReadsAny(const std::vector<const CustomActionRow*>& setters, const std::set<std::wstring>& properties)
{
    for (const CustomActionRow* setter : setters) {
        for (const std::wstring& property : PropertiesRead(setter->target)) {
            if (properties.contains(property))
                return true;
        }
    }
    return false;
}

// The first number at which a rollback writes the setting's old value back:
// it calls the same Reset with data that AppSearch read from that value.
std::optional<std::int32_t> EarliestRestore(Context& context, const Setting& setting)
{
    const auto known = context.restores.find(setting.reset);
    if (known != context.restores.end())
        return known->second;
    std::optional<std::int32_t> earliest;
    const std::set<std::wstring>* found = context.FoundBy(setting.value);
    const std::vector<const CustomActionRow*>* rollbacks = context.RollbacksCalling(setting.reset);
    if (found != nullptr && rollbacks != nullptr) {
        for (const CustomActionRow* rollback : *rollbacks) {
            const SequenceRow* at = context.execute.Scheduled(rollback->action);
            if (at == nullptr || PlacementOf(at->sequence) != Placement::InOrder ||
                (earliest && *earliest <= at->sequence) || !ReadsAny(context.DataSetters(rollback->action), *found))
                continue;
            earliest = at->sequence;
        }
    }
    context.restores.emplace(setting.reset, earliest);
    return earliest;
}

}  // namespace

void CheckReset(Context& context, const ModuleAction& action)
{
    const CustomActionRow& row = action.row;
    const SequenceRow* scheduled = action.scheduled;
    if (scheduled == nullptr || IsRollback(row) || (row.type & kRollbackOrCommit) != 0)
        return;
    const auto setting = std::find_if(std::begin(kSettings), std::end(kSettings),
                                      [&](const Setting& each) { return each.reset == row.target; });
    // A number cannot be read back: its Reset has only the deleting rollback.
    if (setting == std::end(kSettings) || !setting->restorable ||
        context.ExcludesFound(scheduled->condition, setting->value))
        return;
    const std::optional<std::int32_t> restored = EarliestRestore(context, *setting);
    if (restored && RunsBefore(SequenceRow{{}, {}, *restored}, *scheduled))
        return;
    context.Add(Severity::Warning, 14, row.action,
                L"overwrites the setting " + std::wstring(setting->value) +
                    L", but no rollback gives back the value it overwrote: a failed install or upgrade keeps the new one; "
                    L"schedule before it a rollback action (DllEntry " + row.target +
                    L") whose data is the value AppSearch read before the install (as " + row.action +
                    L".Restore in keltinst.wxs)");
}

}  // namespace keltinst::core::rules
