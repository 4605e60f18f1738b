// CheckPackage: any tables give findings without a crash, the same each time,
// each naming an action of the package or a standard action.
#include "core/package_rules.h"
#include "fuzz_input.h"

#include <cstdlib>
#include <set>
#include <string>

namespace {

using namespace keltinst::core;

// Names and conditions from a small vocabulary, so that rows meet each other.
std::wstring Name(keltfuzz::FuzzInput& input)
{
    // The names of module functions, standard actions and the DLL share one list, so a row can
    // carry a name where it does not belong, such as a binary's name as an action.
    static const wchar_t* const kNames[] = {
        L"MsiInstallHinfSection", L"MsiUninstallHinfSection", L"MsiAddService", L"MsiRemoveService",
        L"MsiSetDefaultPathSetting", L"MsiResetDefaultPathSetting", L"MsiResetListenerPortSetting",
        L"MsiDeleteSettings", L"MsiCheckSupportedVersion", L"MsiIncreaseIrpStackSize", L"MsiDeactivateLogFile",
        L"MsiActivateLogFile", L"MsiSetKeywordSetting", L"InstallFunc", L"LaunchConditions", L"InstallInitialize",
        L"InstallFinalize", L"RemoveExistingProducts", L"InstallExecute", L"keltinst.dll", L"Other"};
    static const wchar_t* const kSuffixes[] = {L"", L".Rollback", L".SetData", L".Restore", L".Rollback.SetData"};
    // The drawn number is used as an index, so this relies on Number staying below its argument.
    // Name and suffix are separate draws and combine freely.
    std::wstring name = kNames[input.Number(std::size(kNames))];
    return name + kSuffixes[input.Number(std::size(kSuffixes))];
}

// Joins up to three parts with AND, mixing readable conditions with broken ones. Draws of 3, 1, 7
// and 8 give "NOT Installed AND WINE_ENGINE AND (".
std::wstring Condition(keltfuzz::FuzzInput& input)
{
    static const wchar_t* const kParts[] = {
        L"", L"NOT Installed", L"NOT WIX_UPGRADE_DETECTED", L"NOT PRODUCT_SETTINGS_FOUND", L"OLD_DEFAULT_PATH",
        L"REMOVE=\"ALL\"", L"NOT UPGRADINGPRODUCTCODE", L"WINE_ENGINE", L"(", L")", L"#", L"VersionNT >= 601"};
    std::wstring condition;
    // An empty part at the start leaves the text empty, so the next part gets no AND before it; an
    // empty part later on leaves a dangling AND at the end.
    for (std::uint32_t parts = input.Number(4); parts > 0; --parts)
        condition += std::wstring(condition.empty() ? L"" : L" AND ") + kParts[input.Number(std::size(kParts))];
    return condition;
}

// Gives a target in the installer's formatted text, where a name in square brackets stands for a
// property's value.
std::wstring Text(keltfuzz::FuzzInput& input)
{
    static const wchar_t* const kTexts[] = {L"[DEFAULT_PATH]", L"<[A]><[B]>", L"<[A]>", L"[OLD_DEFAULT_PATH]", L"",
                                            L"[KEYWORD]"};
    return kTexts[input.Number(std::size(kTexts))];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    keltfuzz::FuzzInput input(data, size);
    PackageTables tables;
    std::vector<std::wstring> exports;
    // The one Binary row gets every name the module declares, so a custom action with the source
    // keltinst.dll and a known target finds its export.
    for (const ModuleExport& entry : ModuleExports())
        exports.emplace_back(entry.name);
    tables.moduleBinaries.push_back({L"keltinst.dll", exports});
    // Under the base-type mask 0x3F these give 1, a DLL in the Binary table, except 51 and 2099,
    // which give 51, an action that sets a property.
    static const std::int32_t kTypes[] = {1, 65, 51, 3073, 3329, 3393, 1025, 2113, 2099};
    for (std::uint32_t rows = input.Number(24); rows > 0; --rows) {
        switch (input.Number(6)) {
        case 0:
        case 1:
            // A braced list is evaluated from left to right, so the draws keep a fixed order and
            // an input that fails builds the same row again when replayed.
            tables.customActions.push_back(
                {Name(input), kTypes[input.Number(std::size(kTypes))], input.Number(4) ? L"keltinst.dll" : Name(input),
                 input.Number(2) ? Name(input) : Text(input)});
            break;
        case 2:
            // Numbers run from -8 to 31, which takes in negative and zero positions, and the
            // narrow range makes two rows with the same number likely.
            tables.executeSequence.push_back({Name(input), Condition(input),
                                              static_cast<std::int32_t>(input.Number(40)) - 8});
            break;
        case 3:
            tables.uiSequence.push_back(
                {Name(input), Condition(input), static_cast<std::int32_t>(input.Number(40)) - 8});
            break;
        case 4:
            tables.upgrades.push_back({input.Number(2) ? L"WIX_UPGRADE_DETECTED" : L"OTHER",
                                       static_cast<std::int32_t>(input.Number(4))});
            break;
        default: {
            static const wchar_t* const kValues[] = {L"DefaultPath", L"ListenerPort", L"LogFile", L"ImagePath"};
            const std::wstring property = input.Number(2) ? L"PRODUCT_SETTINGS_FOUND" : L"OLD_DEFAULT_PATH";
            // The same signature goes into both tables, so each search row has a locator to join.
            // With eight numbers per property, signatures can also repeat and give one search
            // several locators.
            const std::wstring signature = property + std::to_wstring(input.Number(8));
            tables.appSearch.push_back({property, signature});
            tables.regLocators.push_back({signature, static_cast<std::int32_t>(input.Number(3)),
                                          input.Number(3) ? L"SOFTWARE\\Halvern\\Halvern Vorlix"
                                                          : L"SYSTEM\\CurrentControlSet\\Services\\winebus",
                                          kValues[input.Number(std::size(kValues))],
                                          static_cast<std::int32_t>(input.Number(20))});
            break;
        }
        }
    }
    // This takes all the input that is left, so it has to come after the last draw.
    tables.launchConditions.push_back(input.ByteRest());

    const CheckResult first = CheckPackage(tables);
    const CheckResult second = CheckPackage(tables);
    if (first.findings.size() != second.findings.size())
        std::abort();
    // These two may be named by a finding even when no custom action row has that name; other
    // names must come from the rows.
    std::set<std::wstring> names = {L"LaunchConditions", L"InstallExecute"};
    for (const CustomActionRow& row : tables.customActions)
        names.insert(row.action);
    // The sizes were found equal above, so one index is valid in both lists. Findings are compared
    // as formatted text and in order, so a changed order also counts as a difference.
    for (std::size_t i = 0; i < first.findings.size(); ++i) {
        if (FormatFinding(first.findings[i]) != FormatFinding(second.findings[i]) ||
            !names.contains(first.findings[i].action))
            std::abort();
    }
    return 0;
}
