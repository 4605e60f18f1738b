// KELT013: a rollback that deletes the settings (or LogFile) only where the
// install found none: on an upgrade or repair they are the user's.
#include "core/package_rules/rules.h"

namespace keltinst::core::rules {

namespace {

// How many of the properties that AppSearch sets from one value a finding names.
constexpr std::size_t kMaxNamedProperties = 8;

}  // namespace

void CheckSettingsRollback(Context& context, const ModuleAction& action)
{
    const CustomActionRow& row = action.row;
    const SequenceRow* scheduled = action.scheduled;
    const bool deletesSettings = row.target == kDeleteSettings;
    if (scheduled == nullptr || !IsRollback(row) || (!deletesSettings && row.target != L"MsiDeactivateLogFile"))
        return;
    std::vector<std::wstring_view> values;
    if (deletesSettings) {
        for (const Setting& setting : kSettings)
            values.push_back(setting.value);
    } else {
        values.push_back(kLogFileValue);
    }
    std::wstring unguarded;
    std::size_t missing = 0;
    std::map<std::wstring, std::size_t> covers;  // a property: how many of the missing values it finds
    for (const std::wstring_view value : values) {
        if (context.ExcludesFound(scheduled->condition, value))
            continue;
        unguarded += (unguarded.empty() ? L"" : L", ") + std::wstring(value);
        ++missing;
        // A few of them name the property to exclude; the package may have many.
        if (const std::set<std::wstring>* found = context.FoundBy(value)) {
            std::size_t listed = 0;
            for (auto property = found->begin(); property != found->end() && listed < kMaxNamedProperties;
                 ++property, ++listed)
                ++covers[*property];
        }
    }
    if (missing == 0)
        return;
    // The properties that find every missing value, else every one that finds some.
    std::set<std::wstring> candidates;
    for (const auto& [property, count] : covers) {
        if (count == missing)
            candidates.insert(property);
    }
    if (candidates.empty()) {
        for (const auto& [property, count] : covers)
            candidates.insert(property);
    }
    const std::wstring what = deletesSettings ? L"the product's settings" : L"the value LogFile";
    std::wstring how;
    if (candidates.empty()) {
        how = L"no AppSearch reads " + unguarded + L" from HKLM\\" + std::wstring(kProductKey) +
              L" (64-bit view): read them into a property (as PRODUCT_SETTINGS_FOUND in keltinst.wxs) and add AND "
              L"NOT that property to its condition";
    } else {
        std::wstring names;
        for (const std::wstring& property : candidates)
            names += (names.empty() ? L"" : L" or ") + property;
        how = L"add AND NOT " + names + L" (AppSearch sets it from " + unguarded + L") to its condition";
    }
    context.Add(Severity::Warning, 13, row.action,
                L"deletes " + what + (deletesSettings ? L" also where they were" : L" also where it was") +
                    L" there before the install (" + ConditionText(scheduled->condition) +
                    L"): a failed upgrade or repair takes the user's " + (deletesSettings ? L"values; " : L"value; ") +
                    how);
}

}  // namespace keltinst::core::rules
