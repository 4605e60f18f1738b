/*
 * Tests the checker of installer packages and the correction of custom action types. Package is a
 * fixture whose tables break no rule; a test makes one with its own mistakes, runs CheckPackage
 * over it and compares the complete text of the findings. RollbackTypeFixes and
 * UnattributedActions are run on the same tables, to see which types are corrected and which
 * actions are left to the author. As the clean fixture gives no findings, what a test sees comes
 * from its own change. The fixture's sequence numbers and conditions depend on one another, so
 * changing one can disturb many cases.
 */
#include "core/package_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace keltinst::core;

// Type 1 is a DLL from the Binary table, run at once. The constants below add Windows Installer's
// option bits to it.
constexpr std::int32_t kImmediate = 1;
// 64 makes the installer go on whatever the action returns.
constexpr std::int32_t kImmediateIgnore = 1 + 64;
// 1024 puts the action in the install script and 2048 runs it without impersonating the user: 3073
// in all.
constexpr std::int32_t kDeferred = 1 + 1024 + 2048;
// 256 on top of the deferred bits makes it run when the install fails: 3329, the type that the
// KELT005 messages ask for.
constexpr std::int32_t kRollback = 1 + 256 + 1024 + 2048;
// Sets a property to a formatted text; the row's source is the property and its target the text.
constexpr std::int32_t kSetProperty = 51;

// A package that keeps every rule: immediate queries, a driver section with its
// rollback and data, settings, removals that spare a major upgrade, a version
// check before the launch conditions, hidden secrets.
struct Package {
    // Open to the tests, which edit rows in place or add their own.
    PackageTables tables;

    // Fills the tables so that no rule has anything to say. Most rows are there because a rule
    // would otherwise speak: leaving out a data action, a rollback or a settings search brings
    // findings into nearly all the tests.
    Package()
    {
        // The exports are copied from the module's own list, so the fixture follows when an export
        // is added.
        std::vector<std::wstring> exports;
        for (const ModuleExport& entry : ModuleExports())
            exports.emplace_back(entry.name);
        tables.moduleBinaries.push_back({L"keltinst.dll", exports});
        // The secret passes through two properties: KEYWORD, and the one named after the deferred
        // action that carries its data. Both must be hidden, or the installer logs the value.
        tables.hiddenProperties = L"KEYWORD;MsiSetKeywordSetting";
        // Reads InvalidProductVersion, so MsiCheckSupportedVersion has to run before
        // LaunchConditions in both sequences: 90 comes before 100.
        tables.launchConditions = {L"Installed OR NOT InvalidProductVersion"};

        // Nine rows of the module follow, the number ACleanPackageHasNoFindings expects. The rows
        // made by Data and the other DLL's action do not count.
        Action(L"MsiCheckSupportedVersion", kImmediate);
        // This export returns 2 when the server does not answer, so the result is ignored; with a
        // checked result the install would stop there.
        Action(L"MsiCheckHttpConnection", kImmediateIgnore);
        Action(L"MsiInstallHinfSection", kDeferred);
        // A rollback calls the export that reverses its action: the install's rollback removes the
        // section, and the removal's rollback installs it again.
        Action(L"MsiInstallHinfSection.Rollback", kRollback, L"MsiUninstallHinfSection");
        Action(L"MsiUninstallHinfSection", kDeferred);
        Action(L"MsiUninstallHinfSection.Rollback", kRollback, L"MsiInstallHinfSection");
        Action(L"MsiSetKeywordSetting", kDeferred);
        Action(L"MsiSetKeywordSetting.Rollback", kRollback, L"MsiDeleteSettings");
        // Has neither a rollback nor a data action, and the checker asks for neither.
        Action(L"MsiDeleteSettings", kDeferred);
        // The INF exports read two fields, each between < and >. The rollbacks need data of their
        // own, because the installer passes data by the action's name.
        Data(L"MsiInstallHinfSection", L"<[DRIVER_INF]><[DRIVER_HARDWARE_ID]>");
        Data(L"MsiInstallHinfSection.Rollback", L"<[DRIVER_INF]><[DRIVER_HARDWARE_ID]>");
        Data(L"MsiUninstallHinfSection", L"<[DRIVER_INF]><[DRIVER_HARDWARE_ID]>");
        Data(L"MsiUninstallHinfSection.Rollback", L"<[DRIVER_INF]><[DRIVER_HARDWARE_ID]>");
        // This export stores its data whole, so brackets here would end up in the setting.
        Data(L"MsiSetKeywordSetting", L"[KEYWORD]");
        // A custom action of another DLL is none of the check's business.
        tables.customActions.push_back({L"OtherDll", kDeferred, L"other.dll", L"Whatever"});

        const std::wstring install = L"NOT Installed";
        // Three terms, each with its own rule: a complete removal, not the removal inside a major
        // upgrade (KELT007), and the component really going away, action state 2 (KELT016).
        const std::wstring removal = L"REMOVE=\"ALL\" AND NOT UPGRADINGPRODUCTCODE AND $Product=2";
        Ui(L"MsiCheckSupportedVersion", 90);
        Ui(L"LaunchConditions", 100);
        Run(L"MsiCheckSupportedVersion", 90, install);
        Run(L"LaunchConditions", 100);
        Run(L"MsiCheckHttpConnection", 1010);
        Run(L"InstallInitialize", 1500);
        // Both data actions come first, then the rollback, then the action itself. The installer
        // must have queued the rollback before the step it undoes, and the data must be set before
        // the row that reads it is queued.
        Run(L"MsiUninstallHinfSection.SetData", 3398, removal);
        Run(L"MsiUninstallHinfSection.Rollback.SetData", 3399, removal);
        Run(L"MsiUninstallHinfSection.Rollback", 3400, removal);
        Run(L"MsiUninstallHinfSection", 3401, removal);
        Run(L"MsiDeleteSettings", 3402, removal);
        Run(L"MsiInstallHinfSection.SetData", 4009, install);
        Run(L"MsiInstallHinfSection.Rollback.SetData", 4010, install);
        Run(L"MsiInstallHinfSection.Rollback", 4011, install);
        Run(L"MsiInstallHinfSection", 4012, install);
        // Has no condition, which is wider than the action's own. That is allowed: data may be set
        // without being used, but not be missing when the action runs.
        Run(L"MsiSetKeywordSetting.SetData", 4019);
        // Spares a value that was there before the install: narrower on purpose.
        Run(L"MsiSetKeywordSetting.Rollback", 4020, install + L" AND NOT PRODUCT_SETTINGS_FOUND");
        Run(L"MsiSetKeywordSetting", 4021, install);
        // Deferred rows must lie between InstallInitialize at 1500 and this row.
        Run(L"InstallFinalize", 6600);

        // What was there before the install: any of the ten settings.
        for (const wchar_t* value : {L"DefaultPath", L"ImagePath", L"JobPath", L"ReportPath", L"ListenerPort",
                                     L"PwdFile", L"PublicKey", L"Keyword", L"ImageKeyword", L"MailSettings"})
            Search(L"PRODUCT_SETTINGS_FOUND", kProductKey, value);
    }

    // The key in which the checker looks for the settings that were there before the install;
    // searches elsewhere would not count for KELT013.
    static constexpr const wchar_t* kProductKey = L"SOFTWARE\\Halvern\\Halvern Vorlix";

    // An AppSearch of a registry value of HKLM, in the 64-bit view unless type says otherwise.
    void Search(const std::wstring& property, const std::wstring& key, const std::wstring& name,
                std::int32_t type = 18)
    {
        // Joins the AppSearch row to its locator. The value name at its end lets
        // SettingsSearchedInPart pick out single searches.
        const std::wstring signature = property + L"." + name;
        tables.appSearch.push_back({property, signature});
        // Root 2 is HKLM. Type 18 is 2, a raw registry value, plus 16 for the 64-bit view;
        // SettingsSearchedInThe32BitView drops the 16.
        tables.regLocators.push_back({signature, 2, key, name, type});
    }
    // Lets the package recognise a major upgrade. KELT012 has nothing to say without an Upgrade
    // table, which is why the plain fixture passes with 'NOT Installed' alone.
    void Upgrades()
    {
        tables.upgrades.push_back({L"WIX_UPGRADE_DETECTED", 768});
        tables.upgrades.push_back({L"WIX_DOWNGRADE_DETECTED", 2});
    }
    // Keeps the INF section and its rollback out of an upgrade. Their data actions stay at 'NOT
    // Installed', which still covers the narrower condition, so KELT003 stays quiet.
    void GuardFirstInstall()
    {
        for (const wchar_t* name : {L"MsiInstallHinfSection", L"MsiInstallHinfSection.Rollback"})
            Executed(name).condition = L"NOT Installed AND NOT WIX_UPGRADE_DETECTED";
    }
    // Adds an action that overwrites a setting, with its data and the rollback that deletes the
    // settings. From 4100 the rows fall on 4100, 4101 and 4104; the gap at 4102 and 4103 is where
    // Restore puts its two rows, ahead of the overwrite.
    void Reset(const std::wstring& name, std::int32_t at)
    {
        Action(name, kDeferred);
        Data(name, L"[DEFAULT_PATH]");
        Action(name + L".Rollback", kRollback, L"MsiDeleteSettings");
        Run(name + L".SetData", at);
        Run(name + L".Rollback", at + 1, L"NOT Installed AND NOT PRODUCT_SETTINGS_FOUND");
        Run(name, at + 4, L"NOT Installed");
    }
    // Adds the rollback that runs the same reset again with the old value. The property found is
    // both data and condition: where AppSearch read nothing there is nothing to give back, and the
    // deleting rollback is the one that applies. The caller adds the Search that fills the
    // property.
    void Restore(const std::wstring& reset, const std::wstring& found, std::int32_t at)
    {
        Action(reset + L".Restore", kRollback, reset);
        Data(reset + L".Restore", L"[" + found + L"]");
        Run(reset + L".Restore.SetData", at, L"NOT Installed AND " + found);
        Run(reset + L".Restore", at + 1, L"NOT Installed AND " + found);
    }
    // The INF is a file of the component Inf, its path the property DRIVER_INF.
    void InfFile()
    {
        // Gives the checker a trail from data to component: the data names [DRIVER_INF],
        // SetDriverInf sets that to [#sample.inf], and the File row places sample.inf in Inf. So
        // the advice can say $Inf=2 instead of a placeholder.
        tables.files.push_back({L"sample.inf", L"Inf"});
        tables.components = {L"Inf"};
        tables.customActions.push_back({L"SetDriverInf", kSetProperty, L"DRIVER_INF", L"[#sample.inf]"});
        Run(L"SetDriverInf", 1010);
    }
    // The search whose property tells Wine's engine from Windows; KELT015 looks at conditions that
    // read it.
    void Engine() { Search(L"WINE_ENGINE", L"SYSTEM\\CurrentControlSet\\Services\\winebus", L"ImagePath"); }

    void Action(const std::wstring& name, std::int32_t type, const std::wstring& entry = {})
    {
        // The source must equal the name in moduleBinaries, or the row counts as another DLL's.
        // Without an entry the export has the action's own name.
        tables.customActions.push_back({name, type, L"keltinst.dll", entry.empty() ? name : entry});
    }
    void Data(const std::wstring& action, const std::wstring& value)
    {
        // A property-setting action whose property bears the deferred action's name, which is how
        // the installer hands it CustomActionData. Data only declares the row; Run must schedule
        // it.
        tables.customActions.push_back({action + L".SetData", kSetProperty, action, value});
    }
    void Run(const std::wstring& action, std::int32_t sequence, const std::wstring& condition = {})
    {
        tables.executeSequence.push_back({action, condition, sequence});
    }
    void Ui(const std::wstring& action, std::int32_t sequence) { tables.uiSequence.push_back({action, {}, sequence}); }

    // Finds a row for a test to change. The reference points into the vector, so it is not to be
    // kept across a call that adds rows. A name that is not there throws, so that a misspelt one
    // fails the test instead of leaving the package clean.
    CustomActionRow& CustomAction(const std::wstring& name)
    {
        for (CustomActionRow& row : tables.customActions)
            if (row.action == name)
                return row;
        throw std::runtime_error("no such action in the fixture");
    }
    // Looks in the execute sequence alone and gives the first row of that name; UI rows are
    // changed through tables.uiSequence.
    SequenceRow& Executed(const std::wstring& name)
    {
        for (SequenceRow& row : tables.executeSequence)
            if (row.action == name)
                return row;
        throw std::runtime_error("no such sequence row in the fixture");
    }
    void Unschedule(const std::wstring& name)
    {
        // Takes out the sequence row but leaves the CustomAction row, as in a package that
        // declares an action and forgets to schedule it. A name that is not there is passed over
        // without an error.
        std::erase_if(tables.executeSequence, [&](const SequenceRow& row) { return row.action == name; });
    }

    // Runs the whole check afresh and returns the findings as keltcheck words them, in the order
    // of the result.
    std::vector<std::wstring> Lines() const
    {
        std::vector<std::wstring> lines;
        for (const Finding& finding : CheckPackage(tables).findings)
            lines.push_back(FormatFinding(finding));
        return lines;
    }
};

// Keeps one char of each wide character, which is enough for these ASCII messages and makes a
// failed comparison readable.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

TEST(CheckPackageTest, ACleanPackageHasNoFindings)
{
    const Package package;
    const CheckResult result = CheckPackage(package.tables);
    EXPECT_EQ(result.moduleActions, 9u);
    // Reports the findings one by one, so a broken fixture shows its reasons and not just a
    // number.
    for (const Finding& finding : result.findings)
        ADD_FAILURE() << Narrow(FormatFinding(finding));
    // Strict, so even a warning would give another exit code.
    EXPECT_EQ(CheckExitCode(result, true), 0);
}

// With no module binary the same action rows no longer belong to the module, and the rules about
// them fall silent.
TEST(CheckPackageTest, APackageWithoutTheModuleHasNoModuleActions)
{
    Package package;
    package.tables.moduleBinaries.clear();
    const CheckResult result = CheckPackage(package.tables);
    EXPECT_EQ(result.moduleActions, 0u);
    EXPECT_TRUE(result.findings.empty());
}

// One edit of the clean package and the full text it must bring. An empty list states that the
// edit is allowed, which guards a rule against speaking too often.
struct MistakeCase {
    // Becomes the end of the test's name, so it must be unique and made of letters and digits.
    const char* name;
    std::function<void(Package&)> mistake;
    std::vector<std::wstring> lines;  // every finding, in the order printed
};

// A parameterised fixture without state; the test body makes the package.
class CheckPackageMistakeTest : public testing::TestWithParam<MistakeCase> {};

TEST_P(CheckPackageMistakeTest, FindsIt)
{
    Package package;
    GetParam().mistake(package);
    // Compares the whole list, so an unexpected extra finding fails the case as much as a missing
    // one, and so does another order.
    const std::vector<std::wstring> lines = package.Lines();
    std::vector<std::string> have, want;
    for (const std::wstring& line : lines)
        have.push_back(Narrow(line));
    for (const std::wstring& line : GetParam().lines)
        want.push_back(Narrow(line));
    EXPECT_EQ(have, want);
}

// The middle of the KELT016 messages, shared by the four rows of RemovalWithoutComponentGuard. The
// text before it says what the row does, the text after it which condition to give.
const std::wstring kWithoutGuard =
    L" without the component guard ('REMOVE=\"ALL\" AND NOT UPGRADINGPRODUCTCODE'): it also runs where another "
    L"product still holds what it undoes (the old version's removal inside a major upgrade, one of two versions side "
    L"by side); give it the condition ";
// The end of the message where the checker can trace the INF's component. The doubled $ is for
// wixl, which drops a single one.
const std::wstring kGuardForInf =
    L"REMOVE=\"ALL\" AND NOT UPGRADINGPRODUCTCODE AND $Inf=2 (Inf installs the file its data names); for wixl write "
    L"$$Inf=2, as it takes a lone $ away";
// Ends at the open bracket: a case puts the quoted condition, or the words no condition, between
// this and kGuardForSettings.
const std::wstring kUnguardedSettings =
    L"warning KELT016: MsiDeleteSettings: removes the product's settings without the component guard (";
// For settings the checker knows no component to name, so COMPONENT stands in the advice for the
// author to fill in.
const std::wstring kGuardForSettings =
    L"): it also runs where another product still holds what it undoes (the old version's removal inside a major "
    L"upgrade, one of two versions side by side); give it the condition REMOVE=\"ALL\" AND NOT UPGRADINGPRODUCTCODE "
    L"AND $COMPONENT=2, COMPONENT the component that carries the product's settings; for wixl write $$COMPONENT=2, as "
    L"it takes a lone $ away";

// A condition of seventeen terms, one more than a comparison takes.
const std::wstring kSeventeenTerms =
    L"NOT Installed AND A2 AND A3 AND A4 AND A5 AND A6 AND A7 AND A8 AND A9 AND A10 AND A11 AND A12 AND A13 AND A14 "
    L"AND A15 AND A16 AND A17";

// Expected where no rollback gives back the old value, where one reads another value, and where
// one comes after the overwrite: the last two count as having none.
const std::wstring kNoRestore =
    L"warning KELT014: MsiResetDefaultPathSetting: overwrites the setting DefaultPath, but no rollback gives back "
    L"the value it overwrote: a failed install or upgrade keeps the new one; schedule before it a rollback action "
    L"(DllEntry MsiResetDefaultPathSetting) whose data is the value AppSearch read before the install (as "
    L"MsiResetDefaultPathSetting.Restore in keltinst.wxs)";

// Expected also beside a KELT005 finding, because a rollback scheduled after its action does not
// count as one.
const std::wstring kNoRollbackForInf =
    L"warning KELT006: MsiInstallHinfSection: changes the system, but no rollback action undoes it when the "
    L"install fails: schedule MsiInstallHinfSection.Rollback (DllEntry MsiUninstallHinfSection, with its data) "
    L"just before it";

// The cases go roughly by rule number, with those on unusual sequence numbers and upgrades after
// KELT009. One edit may break two rules: RollbackAfterItsAction moves the rollback from 4011 to
// 4013, past its action at 4012, and so gets KELT005 for the order and KELT006 for having no
// rollback that works. The last argument names each test after its case.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckPackageMistakeTest,
    testing::Values(
        MistakeCase{"DllEntryNotExported",
                    [](Package& p) { p.CustomAction(L"MsiCheckHttpConnection").target = L"MsiCheckHttp"; },
                    {L"error KELT001: MsiCheckHttpConnection: DllEntry 'MsiCheckHttp' is not an export of "
                     L"keltinst.dll (Binary 'keltinst.dll'): name one of its custom actions, as listed in "
                     L"docs/actions.md"}},
        MistakeCase{"DllEntryHostEntryPoint",
                    [](Package& p) { p.CustomAction(L"MsiUninstallHinfSection").target = L"UninstallHinfSectionFunc"; },
                    {L"error KELT001: MsiUninstallHinfSection: DllEntry 'UninstallHinfSectionFunc' is a setup "
                     L"host's entry point, which takes two strings instead of a session: use "
                     L"MsiUninstallHinfSection"}},
        MistakeCase{"DllEntryInAnotherBinaryOnly",
                    [](Package& p) { p.tables.moduleBinaries.push_back({L"old.dll", {L"MsiSetSQUID"}});
                                     // old.dll is a second copy of the module with just one
                                     // export. The entry is looked up in the binary the row names,
                                     // so it is missing here although keltinst.dll has it.
                                     p.CustomAction(L"MsiCheckSupportedVersion").source = L"old.dll"; },
                    {L"error KELT001: MsiCheckSupportedVersion: DllEntry 'MsiCheckSupportedVersion' is not an "
                     L"export of keltinst.dll (Binary 'old.dll'): name one of its custom actions, as listed in "
                     L"docs/actions.md"}},
        MistakeCase{"SystemChangeImmediate",
                    [](Package& p) { p.CustomAction(L"MsiDeleteSettings").type = kImmediate; },
                    {L"error KELT002: MsiDeleteSettings: MsiDeleteSettings changes the system but runs immediate "
                     L"(type 1): declare it Execute=\"deferred\" Impersonate=\"no\""}},
        MistakeCase{"SystemChangeImpersonated",
                    [](Package& p) { p.CustomAction(L"MsiDeleteSettings").type = 1 + 1024; },
                    {L"error KELT002: MsiDeleteSettings: MsiDeleteSettings runs impersonated (type 1025), without "
                     L"the rights to change the system: declare it Impersonate=\"no\""}},
        MistakeCase{"QueryDeferred",
                    [](Package& p) { p.CustomAction(L"MsiCheckHttpConnection").type = kDeferred + 64; },
                    {L"error KELT002: MsiCheckHttpConnection: MsiCheckHttpConnection reads or publishes installer "
                     L"properties but runs deferred (type 3137), where it cannot: declare it Execute=\"immediate\"",
                     L"error KELT002: MsiCheckHttpConnection: a deferred action at 1010 in InstallExecuteSequence, "
                     L"outside InstallInitialize (1500) to InstallFinalize (6600): schedule it between them"}},
        MistakeCase{"DeferredBeforeInstallInitialize",
                    [](Package& p) { p.Executed(L"MsiDeleteSettings").sequence = 1400; },
                    {L"error KELT002: MsiDeleteSettings: a deferred action at 1400 in InstallExecuteSequence, "
                     L"outside InstallInitialize (1500) to InstallFinalize (6600): schedule it between them"}},
        MistakeCase{"DeferredAtInstallFinalize",
                    [](Package& p) { p.Executed(L"MsiDeleteSettings").sequence = 6600; },
                    {L"error KELT002: MsiDeleteSettings: a deferred action at 6600 in InstallExecuteSequence, "
                     L"outside InstallInitialize (1500) to InstallFinalize (6600): schedule it between them"}},
        MistakeCase{"DeferredInUiSequence",
                    [](Package& p) { p.Ui(L"MsiDeleteSettings", 1200); },
                    {L"error KELT002: MsiDeleteSettings: a deferred action in InstallUISequence, where it cannot "
                     L"run: schedule it in InstallExecuteSequence between InstallInitialize and InstallFinalize"}},
        MistakeCase{"NoInstallFinalize", [](Package& p) { p.Unschedule(L"InstallFinalize"); },
                    {L"error KELT002: MsiDeleteSettings: a deferred action, but InstallExecuteSequence lacks "
                     L"InstallInitialize or InstallFinalize: schedule both around it",
                     L"error KELT002: MsiInstallHinfSection: a deferred action, but InstallExecuteSequence lacks "
                     L"InstallInitialize or InstallFinalize: schedule both around it",
                     L"error KELT002: MsiInstallHinfSection.Rollback: a deferred action, but InstallExecuteSequence "
                     L"lacks InstallInitialize or InstallFinalize: schedule both around it",
                     L"error KELT002: MsiSetKeywordSetting: a deferred action, but InstallExecuteSequence lacks "
                     L"InstallInitialize or InstallFinalize: schedule both around it",
                     L"error KELT002: MsiSetKeywordSetting.Rollback: a deferred action, but InstallExecuteSequence "
                     L"lacks InstallInitialize or InstallFinalize: schedule both around it",
                     L"error KELT002: MsiUninstallHinfSection: a deferred action, but InstallExecuteSequence lacks "
                     L"InstallInitialize or InstallFinalize: schedule both around it",
                     L"error KELT002: MsiUninstallHinfSection.Rollback: a deferred action, but "
                     L"InstallExecuteSequence lacks InstallInitialize or InstallFinalize: schedule both around it"}},
        MistakeCase{"NoDataAction",
                    [](Package& p) { p.CustomAction(L"MsiUninstallHinfSection.SetData").source = L"Elsewhere"; },
                    {L"error KELT003: MsiUninstallHinfSection: no property-setting action (type 51) fills its "
                     L"CustomActionData: add one that sets the property 'MsiUninstallHinfSection' before it (as "
                     L"MsiUninstallHinfSection.SetData)"}},
        MistakeCase{"DataActionAfter",
                    [](Package& p) { p.Executed(L"MsiUninstallHinfSection.SetData").sequence = 3410; },
                    {L"error KELT003: MsiUninstallHinfSection: its CustomActionData is set by "
                     L"MsiUninstallHinfSection.SetData, which is not scheduled before it (at 3401) in "
                     L"InstallExecuteSequence: schedule it before"}},
        MistakeCase{"DataActionNotScheduled", [](Package& p) { p.Unschedule(L"MsiUninstallHinfSection.SetData"); },
                    {L"error KELT003: MsiUninstallHinfSection: its CustomActionData is set by "
                     L"MsiUninstallHinfSection.SetData, which is not scheduled before it (at 3401) in "
                     L"InstallExecuteSequence: schedule it before"}},
        MistakeCase{"DataActionNarrower",
                    [](Package& p) { p.Executed(L"MsiInstallHinfSection.SetData").condition = L"NOT Installed AND VersionNT >= 601"; },
                    {L"error KELT003: MsiInstallHinfSection: it runs under 'NOT Installed' but its data is set "
                     L"only under '(NOT Installed AND VersionNT >= 601)': give the property-setting action a "
                     L"condition at least as wide"}},
        MistakeCase{"DataActionConditionUnreadable",
                    [](Package& p) { p.Executed(L"MsiInstallHinfSection.SetData").condition = L"NOT Installed #"; },
                    {L"warning KELT003: MsiInstallHinfSection: cannot compare its condition 'NOT Installed' with "
                     L"that of its property-setting action, '(NOT Installed #)': make sure its data is set "
                     L"whenever it runs"}},
        MistakeCase{"DataActionConditionTooComplex",
                    [](Package& p) { p.Executed(L"MsiInstallHinfSection.SetData").condition = kSeventeenTerms; },
                    {L"warning KELT003: MsiInstallHinfSection: condition too complex to compare: its condition 'NOT "
                     L"Installed' with that of its property-setting action, '(" + kSeventeenTerms +
                     L")': make sure its data is set whenever it runs"}},
        MistakeCase{"SecondDataActionWidensIt",
                    [](Package& p) { p.Executed(L"MsiInstallHinfSection.SetData").condition = L"Installed";
                                     // The first data action now covers repairs alone, so by
                                     // itself it would leave 'NOT Installed' without data.
                                     p.Data(L"MsiInstallHinfSection", L"<a><b>");
                                     // Data named the new row like the first one, so it is renamed
                                     // to be scheduled separately. This has to follow Data
                                     // directly, as back() means the row just added.
                                     p.tables.customActions.back().action = L"MoreData";
                                     // At 4000, before the action at 4012, and with the same
                                     // condition. The data actions are judged together, so one
                                     // that does not apply does no harm.
                                     p.Run(L"MoreData", 4000, L"NOT Installed"); },
                    {}},
        MistakeCase{"OneFieldForTwo",
                    [](Package& p) { p.CustomAction(L"MsiUninstallHinfSection.SetData").target = L"<[DRIVER_INF]>"; },
                    {L"error KELT004: MsiUninstallHinfSection: MsiUninstallHinfSection.SetData sets its "
                     L"CustomActionData to '<[DRIVER_INF]>', not two fields: MsiUninstallHinfSection reads "
                     L"<first><second>, each between < and > (write &lt; and &gt; in a .wxs)"}},
        MistakeCase{"BracketsForWholeValue",
                    [](Package& p) { p.CustomAction(L"MsiSetKeywordSetting.SetData").target = L"<[KEYWORD]>"; },
                    {L"error KELT004: MsiSetKeywordSetting: MsiSetKeywordSetting.SetData sets its "
                     L"CustomActionData to '<[KEYWORD]>': MsiSetKeywordSetting stores the whole value, brackets "
                     L"included; set it to the value alone, without < and >"}},
        MistakeCase{"RollbackWithoutBits",
                    [](Package& p) { p.CustomAction(L"MsiInstallHinfSection.Rollback").type = kDeferred; },
                    {L"error KELT005: MsiInstallHinfSection.Rollback: a rollback action without the rollback bits "
                     L"(type 3073): it runs in every install, not only when one fails; its type must be 3329 "
                     L"(Execute=\"rollback\"; keltcheck --fix corrects a database that the build wrote without them)"}},
        MistakeCase{"RollbackAsOldWixlWritesIt",
                    [](Package& p) { p.CustomAction(L"MsiInstallHinfSection.Rollback").type = 1 + 2048; },
                    {L"error KELT005: MsiInstallHinfSection.Rollback: a rollback action without the rollback bits "
                     L"(type 2049): it runs in every install, not only when one fails; its type must be 3329 "
                     L"(Execute=\"rollback\"; keltcheck --fix corrects a database that the build wrote without them)"}},
        MistakeCase{"RollbackAfterItsAction",
                    [](Package& p) { p.Executed(L"MsiInstallHinfSection.Rollback").sequence = 4013; },
                    {L"error KELT005: MsiInstallHinfSection.Rollback: a rollback action at 4013 in "
                     L"InstallExecuteSequence, after MsiInstallHinfSection (4012): schedule it just before the "
                     L"action it undoes",
                     kNoRollbackForInf}},
        MistakeCase{"RollbackCallsTheWrongExport",
                    [](Package& p) { p.CustomAction(L"MsiInstallHinfSection.Rollback").target = L"MsiUninstall"; },
                    {L"warning KELT005: MsiInstallHinfSection.Rollback: undoes MsiInstallHinfSection with "
                     L"MsiUninstall, which does not reverse MsiInstallHinfSection: call MsiUninstallHinfSection"}},
        MistakeCase{"NoRollback", [](Package& p) { p.Unschedule(L"MsiInstallHinfSection.Rollback"); },
                    {kNoRollbackForInf}},
        MistakeCase{"NoSettingsRollback", [](Package& p) { p.Unschedule(L"MsiSetKeywordSetting.Rollback"); },
                    {L"warning KELT006: MsiSetKeywordSetting: changes the system, but no rollback action undoes it "
                     L"when the install fails: schedule MsiSetKeywordSetting.Rollback (DllEntry MsiDeleteSettings) "
                     L"just before it"}},
        MistakeCase{"RollbackOfAnotherNameThatUndoesIt",
                    [](Package& p) { p.CustomAction(L"MsiSetKeywordSetting.Rollback").action = L"UndoKeyword";
                                     // The action's name stands in both tables and must change in
                                     // both. The rollback is then known by its type, its place and
                                     // the export it calls, not by the suffix .Rollback.
                                     p.Executed(L"MsiSetKeywordSetting.Rollback").action = L"UndoKeyword"; },
                    {}},
        MistakeCase{"RemovalDuringUpgrade",
                    [](Package& p) { p.Executed(L"MsiDeleteSettings").condition = L"REMOVE=\"ALL\""; },
                    {L"warning KELT007: MsiDeleteSettings: removes the product's settings also when a major "
                     L"upgrade removes the old product ('REMOVE=\"ALL\"'): add AND NOT UPGRADINGPRODUCTCODE to its "
                     L"condition, with the component guard: REMOVE=\"ALL\" AND NOT UPGRADINGPRODUCTCODE AND "
                     L"$COMPONENT=2 (KELT016)",
                     kUnguardedSettings + L"'REMOVE=\"ALL\"'" + kGuardForSettings}},
        MistakeCase{"RemovalWithoutCondition",
                    [](Package& p) { p.Executed(L"MsiDeleteSettings").condition = L""; },
                    {L"warning KELT007: MsiDeleteSettings: removes the product's settings also when a major "
                     L"upgrade removes the old product (no condition): add AND NOT UPGRADINGPRODUCTCODE to its "
                     L"condition, with the component guard: REMOVE=\"ALL\" AND NOT UPGRADINGPRODUCTCODE AND "
                     L"$COMPONENT=2 (KELT016)",
                     kUnguardedSettings + L"no condition" + kGuardForSettings}},
        MistakeCase{"RemovalConditionTooComplex",
                    [](Package& p) { p.Executed(L"MsiDeleteSettings").condition = kSeventeenTerms; },
                    {L"warning KELT007: MsiDeleteSettings: condition too complex to compare: removes the product's "
                     L"settings under '" + kSeventeenTerms + L"': make sure it excludes a major upgrade's removal "
                     L"of the old product (AND NOT UPGRADINGPRODUCTCODE, with the component guard: REMOVE=\"ALL\" "
                     L"AND NOT UPGRADINGPRODUCTCODE AND $COMPONENT=2)",
                     kUnguardedSettings + L"'" + kSeventeenTerms + L"'" + kGuardForSettings}},
        // The removal of the INF section, its rollback and its data, each
        // without the guard; the package shows the INF's component through
        // the property its data reads.
        MistakeCase{"RemovalWithoutComponentGuard",
                    [](Package& p) {
                        // Without the file and its component the advice could not name $Inf=2.
                        p.InfFile();
                        // Takes the component term from the action, its rollback and both data
                        // rows. Each gets its own finding, and they come sorted by action name,
                        // which puts .Rollback before .SetData.
                        for (const wchar_t* name : {L"MsiUninstallHinfSection", L"MsiUninstallHinfSection.Rollback",
                                                    L"MsiUninstallHinfSection.SetData",
                                                    L"MsiUninstallHinfSection.Rollback.SetData"})
                            p.Executed(name).condition = L"REMOVE=\"ALL\" AND NOT UPGRADINGPRODUCTCODE";
                    },
                    {L"warning KELT016: MsiUninstallHinfSection: removes what the INF installed" + kWithoutGuard +
                         kGuardForInf,
                     L"warning KELT016: MsiUninstallHinfSection.Rollback: undoes MsiUninstallHinfSection" +
                         kWithoutGuard + kGuardForInf,
                     L"warning KELT016: MsiUninstallHinfSection.Rollback.SetData: sets the data of "
                     L"MsiUninstallHinfSection" + kWithoutGuard + kGuardForInf,
                     L"warning KELT016: MsiUninstallHinfSection.SetData: sets the data of MsiUninstallHinfSection" +
                         kWithoutGuard + kGuardForInf}},
        // The same guard under another component's state is one all the same.
        MistakeCase{"RemovalGuardedByAnotherComponent",
                    [](Package& p) { p.Executed(L"MsiDeleteSettings").condition = L"REMOVE=\"ALL\" AND $Other=2"; },
                    {L"warning KELT007: MsiDeleteSettings: removes the product's settings also when a major "
                     L"upgrade removes the old product ('REMOVE=\"ALL\" AND $Other=2'): add AND NOT "
                     L"UPGRADINGPRODUCTCODE to its condition, with the component guard: REMOVE=\"ALL\" AND NOT "
                     L"UPGRADINGPRODUCTCODE AND $COMPONENT=2 (KELT016)"}},
        // wixl took the $ of "$Product=2" away.
        MistakeCase{"ComponentStateWithoutItsPrefix",
                    [](Package& p) {
                        // A bare name is questioned only if it is the key of a component or
                        // feature, so Product has to be one here.
                        p.tables.components = {L"Product", L"Inf"};
                        // Without the $ the condition compares a property that nothing sets. The
                        // guard is then missing as well, so KELT016 speaks beside KELT017.
                        p.Executed(L"MsiDeleteSettings").condition =
                            L"REMOVE=\"ALL\" AND NOT UPGRADINGPRODUCTCODE AND Product=2";
                    },
                    {L"warning KELT016: MsiDeleteSettings: removes the product's settings without the component "
                     L"guard ('REMOVE=\"ALL\" AND NOT UPGRADINGPRODUCTCODE AND Product=2'" + kGuardForSettings,
                     L"warning KELT017: MsiDeleteSettings: its condition in InstallExecuteSequence compares Product "
                     L"as a property ('REMOVE=\"ALL\" AND NOT UPGRADINGPRODUCTCODE AND Product=2'), which no table "
                     L"of the package sets: Product is a component, whose action state is $Product and installed "
                     L"state ?Product; the prefix was likely lost (for wixl write $$Product, as it takes a lone $ "
                     L"away), and the condition never holds as meant"}},
        MistakeCase{"FeatureStateWithoutItsPrefix",
                    [](Package& p) {
                        // The feature's key, so that the checker can tell what the bare name was
                        // meant to be.
                        p.tables.features = {L"Main"};
                        // Main is compared once on the left and once on the right, while the
                        // quoted "Main" is a plain text; the two comparisons give one finding.
                        p.Executed(L"MsiCheckHttpConnection").condition = L"Main = 3 OR \"Main\"=Main";
                    },
                    {L"warning KELT017: MsiCheckHttpConnection: its condition in InstallExecuteSequence compares "
                     L"Main as a property ('Main = 3 OR \"Main\"=Main'), which no table of the package sets: Main "
                     L"is a feature, whose action state is &Main and installed state !Main; the prefix was likely "
                     L"lost (for wixl write $$Main, as it takes a lone $ away), and the condition never holds as "
                     L"meant"}},
        // A key that is also a property the package sets is a property.
        MistakeCase{"ComponentKeyThatIsAlsoAProperty",
                    [](Package& p) {
                        // Here the same key is declared as a property too, so reading it without a
                        // prefix makes sense and nothing is reported.
                        p.tables.components = {L"Product"};
                        p.tables.properties = {L"Product"};
                        p.Executed(L"MsiCheckHttpConnection").condition = L"Product=\"1\"";
                    },
                    {}},
        MistakeCase{"VersionCheckAfterLaunchConditions",
                    [](Package& p) { p.Executed(L"MsiCheckSupportedVersion").sequence = 1020; },
                    {L"error KELT008: MsiCheckSupportedVersion: runs at 1020, after LaunchConditions (100) in "
                     L"InstallExecuteSequence, whose launch condition 'Installed OR NOT InvalidProductVersion' "
                     L"reads InvalidProductVersion: schedule it before 100"}},
        MistakeCase{"VersionCheckMissingFromUi",
                    [](Package& p) { std::erase_if(p.tables.uiSequence, [](const SequenceRow& r) {
                                         // The row stays in the execute sequence; as the two
                                         // sequences are judged separately, only the UI one gets a
                                         // finding.
                                         return r.action == L"MsiCheckSupportedVersion"; }); },
                    {L"error KELT008: LaunchConditions: no MsiCheckSupportedVersion action sets "
                     L"InvalidProductVersion before it in InstallUISequence, whose launch condition 'Installed OR "
                     L"NOT InvalidProductVersion' reads InvalidProductVersion: schedule it before 100"}},
        MistakeCase{"LaunchConditionWithoutVersion",
                    [](Package& p) { p.tables.launchConditions = {L"VersionNT >= 601"};
                                     // With no launch condition that reads InvalidProductVersion,
                                     // the check may be left out of the sequence. The UI row can
                                     // stay.
                                     p.Unschedule(L"MsiCheckSupportedVersion"); },
                    {}},
        MistakeCase{"SecretActionNotHidden",
                    [](Package& p) { p.tables.hiddenProperties = L"KEYWORD"; },
                    {L"error KELT009: MsiSetKeywordSetting: its CustomActionData carries a secret, but "
                     L"'MsiSetKeywordSetting' is not in MsiHiddenProperties: add it, or the installer logs the value"}},
        MistakeCase{"SecretPropertyNotHidden",
                    [](Package& p) { p.tables.hiddenProperties = L"KEYWORDS; MsiSetKeywordSetting "; },
                    {L"error KELT009: MsiSetKeywordSetting: the property 'KEYWORD' carries a secret into its data, "
                     L"but is not in MsiHiddenProperties: add it"}},
        MistakeCase{"NoHiddenProperties",
                    [](Package& p) { p.tables.hiddenProperties.reset(); },
                    {L"error KELT009: MsiSetKeywordSetting: its CustomActionData carries a secret, but "
                     L"'MsiSetKeywordSetting' is not in MsiHiddenProperties: add it, or the installer logs the value",
                     L"error KELT009: MsiSetKeywordSetting: the property 'KEYWORD' carries a secret into its data, "
                     L"but is not in MsiHiddenProperties: add it"}},
        MistakeCase{"DataSetAtZero", [](Package& p) { p.Executed(L"MsiInstallHinfSection.SetData").sequence = 0; },
                    {L"error KELT003: MsiInstallHinfSection: its CustomActionData is set by "
                     L"MsiInstallHinfSection.SetData, which is not scheduled before it (at 4012) in "
                     L"InstallExecuteSequence (MsiInstallHinfSection.SetData: scheduled at 0, which never runs): "
                     L"schedule it before",
                     L"warning KELT011: MsiInstallHinfSection.SetData: scheduled at 0, which never runs: give it a "
                     L"number above 0 in InstallExecuteSequence (-1 to -4 run only when the install ends), or take "
                     L"it out of the sequence"}},
        MistakeCase{"DataSetAtTheEndOfTheInstall",
                    [](Package& p) { p.Executed(L"MsiInstallHinfSection.SetData").sequence = -3; },
                    {L"error KELT003: MsiInstallHinfSection: its CustomActionData is set by "
                     L"MsiInstallHinfSection.SetData, which is not scheduled before it (at 4012) in "
                     L"InstallExecuteSequence (MsiInstallHinfSection.SetData: scheduled at -3, which runs only when "
                     L"the install ends): schedule it before"}},
        MistakeCase{"VersionCheckAtZero",
                    [](Package& p) { p.Executed(L"MsiCheckSupportedVersion").sequence = 0;
                                     // front() is the version check because the constructor adds
                                     // it to the UI sequence first. With 0 in both sequences, each
                                     // is told twice: the launch condition lacks its value
                                     // (KELT008), and the row never runs (KELT011).
                                     p.tables.uiSequence.front().sequence = 0; },
                    {L"error KELT008: LaunchConditions: no MsiCheckSupportedVersion action sets "
                     L"InvalidProductVersion before it in InstallExecuteSequence, whose launch condition 'Installed "
                     L"OR NOT InvalidProductVersion' reads InvalidProductVersion: schedule it before 100",
                     L"error KELT008: LaunchConditions: no MsiCheckSupportedVersion action sets "
                     L"InvalidProductVersion before it in InstallUISequence, whose launch condition 'Installed OR "
                     L"NOT InvalidProductVersion' reads InvalidProductVersion: schedule it before 100",
                     L"warning KELT011: MsiCheckSupportedVersion: scheduled at 0, which never runs: give it a number "
                     L"above 0 in InstallExecuteSequence (-1 to -4 run only when the install ends), or take it out "
                     L"of the sequence",
                     L"warning KELT011: MsiCheckSupportedVersion: scheduled at 0, which never runs: give it a number "
                     L"above 0 in InstallUISequence (-1 to -4 run only when the install ends), or take it out of the "
                     L"sequence"}},
        MistakeCase{"ActionAtAnUnlistedNegativeNumber",
                    [](Package& p) { p.Executed(L"MsiDeleteSettings").sequence = -7; },
                    {L"warning KELT011: MsiDeleteSettings: scheduled at -7, which never runs: give it a number above "
                     L"0 in InstallExecuteSequence (-1 to -4 run only when the install ends), or take it out of the "
                     L"sequence"}},
        MistakeCase{"DeferredAtTheEndOfTheInstall",
                    [](Package& p) { p.Executed(L"MsiDeleteSettings").sequence = -1; },
                    {L"error KELT002: MsiDeleteSettings: a deferred action at -1 (the end of the install) in "
                     L"InstallExecuteSequence, outside InstallInitialize (1500) to InstallFinalize (6600): schedule "
                     L"it between them"}},
        MistakeCase{"RollbackAtTheEndOfTheInstall",
                    [](Package& p) { p.Executed(L"MsiInstallHinfSection.Rollback").sequence = -3; },
                    {L"error KELT002: MsiInstallHinfSection.Rollback: a deferred action at -3 (the end of the "
                     L"install) in InstallExecuteSequence, outside InstallInitialize (1500) to InstallFinalize "
                     L"(6600): schedule it between them",
                     L"error KELT005: MsiInstallHinfSection.Rollback: a rollback action at -3 (the end of the "
                     L"install) in InstallExecuteSequence, after MsiInstallHinfSection (4012): schedule it just "
                     L"before the action it undoes",
                     kNoRollbackForInf}},
        MistakeCase{"FirstInstallInAMajorUpgrade", [](Package& p) { p.Upgrades(); },
                    {L"warning KELT012: MsiInstallHinfSection: sets up the INF section of a first install also in a "
                     L"major upgrade ('NOT Installed'), where the old version's is in place: its rollback then takes "
                     L"that away when the upgrade fails; add AND NOT WIX_UPGRADE_DETECTED (the property the Upgrade "
                     L"table sets for an older version) to its condition",
                     L"warning KELT012: MsiInstallHinfSection.Rollback: undoes MsiInstallHinfSection also in a major "
                     L"upgrade ('NOT Installed'): a failed upgrade takes the old version's INF section away; add AND "
                     L"NOT WIX_UPGRADE_DETECTED (the property the Upgrade table sets for an older version) to its "
                     L"condition"}},
        MistakeCase{"FirstInstallKeptOutOfAMajorUpgrade", [](Package& p) { p.Upgrades(); p.GuardFirstInstall(); }, {}},
        MistakeCase{"OldVersionRemovedBeforeTheScript",
                    [](Package& p) { p.Upgrades(); p.Run(L"RemoveExistingProducts", 1401); }, {}},
        MistakeCase{"IrpStackSizeInAMajorUpgrade",
                    [](Package& p) { p.Upgrades(); p.GuardFirstInstall();
                                     // Declared without a rollback, yet the case expects no
                                     // KELT006: the checker does not ask for one here.
                                     // GuardFirstInstall above silences the INF pair, so that this
                                     // action's finding stands alone.
                                     p.Action(L"MsiIncreaseIrpStackSize", kDeferred);
                                     // 'NOT Installed' also holds when a new version is set up
                                     // over an old one, so the value would be raised a second
                                     // time.
                                     p.Run(L"MsiIncreaseIrpStackSize", 4030, L"NOT Installed"); },
                    {L"warning KELT012: MsiIncreaseIrpStackSize: raises IRPStackSize again in a major upgrade ('NOT "
                     L"Installed'): every run adds 5; add AND NOT WIX_UPGRADE_DETECTED (the property the Upgrade "
                     L"table sets for an older version) to its condition"}},
        MistakeCase{"SettingsRollbackWhereSettingsWereThere",
                    [](Package& p) { p.Executed(L"MsiSetKeywordSetting.Rollback").condition = L"NOT Installed"; },
                    {L"warning KELT013: MsiSetKeywordSetting.Rollback: deletes the product's settings also where "
                     L"they were there before the install ('NOT Installed'): a failed upgrade or repair takes the "
                     L"user's values; add AND NOT PRODUCT_SETTINGS_FOUND (AppSearch sets it from DefaultPath, "
                     L"ImagePath, JobPath, ReportPath, ListenerPort, PwdFile, PublicKey, Keyword, ImageKeyword, "
                     L"MailSettings) to its condition"}},
        MistakeCase{"SettingsSearchedInPart",
                    [](Package& p) { std::erase_if(p.tables.appSearch, [](const AppSearchRow& row) {
                                         // The dot belongs to the comparison: .Keyword must not
                                         // match the signature that ends in .ImageKeyword. The
                                         // locator rows stay, but without an AppSearch row they
                                         // search for nothing.
                                         return row.signature.ends_with(L".Keyword") ||
                                                row.signature.ends_with(L".MailSettings"); }); },
                    {L"warning KELT013: MsiSetKeywordSetting.Rollback: deletes the product's settings also where "
                     L"they were there before the install ('NOT Installed AND NOT PRODUCT_SETTINGS_FOUND'): a failed "
                     L"upgrade or repair takes the user's values; no AppSearch reads Keyword, MailSettings from "
                     L"HKLM\\SOFTWARE\\Halvern\\Halvern Vorlix (64-bit view): read them into a property (as "
                     L"PRODUCT_SETTINGS_FOUND in keltinst.wxs) and add AND NOT that property to its condition"}},
        MistakeCase{"SettingsSearchedInThe32BitView",
                    [](Package& p) { for (RegLocatorRow& row : p.tables.regLocators) row.type = 2; },
                    {L"warning KELT013: MsiSetKeywordSetting.Rollback: deletes the product's settings also where "
                     L"they were there before the install ('NOT Installed AND NOT PRODUCT_SETTINGS_FOUND'): a failed "
                     L"upgrade or repair takes the user's values; no AppSearch reads DefaultPath, ImagePath, JobPath, "
                     L"ReportPath, ListenerPort, PwdFile, PublicKey, Keyword, ImageKeyword, MailSettings from "
                     L"HKLM\\SOFTWARE\\Halvern\\Halvern Vorlix (64-bit view): read them into a property (as "
                     L"PRODUCT_SETTINGS_FOUND in keltinst.wxs) and add AND NOT that property to its condition"}},
        MistakeCase{"LogFileRollbackWhereLogFileWasThere",
                    [](Package& p) { p.Search(L"LOGFILE_FOUND", Package::kProductKey, L"LogFile");
                                     // The advice names this property, so the search has to be
                                     // there; it reads the one value that this rollback deletes.
                                     p.Action(L"MsiActivateLogFile", kImmediate);
                                     // A rollback for an action that is itself immediate, a
                                     // combination the checker accepts for this export.
                                     p.Action(L"MsiActivateLogFile.Rollback", kRollback, L"MsiDeactivateLogFile");
                                     // Just before its action at 4051, so that the order is right
                                     // and the condition is the only mistake.
                                     p.Run(L"MsiActivateLogFile.Rollback", 4050, L"NOT Installed");
                                     p.Run(L"MsiActivateLogFile", 4051, L"NOT Installed"); },
                    {L"warning KELT013: MsiActivateLogFile.Rollback: deletes the value LogFile also where it was "
                     L"there before the install ('NOT Installed'): a failed upgrade or repair takes the user's value; "
                     L"add AND NOT LOGFILE_FOUND (AppSearch sets it from LogFile) to its condition"}},
        MistakeCase{"ResetWithoutRestore", [](Package& p) { p.Reset(L"MsiResetDefaultPathSetting", 4100); },
                    {kNoRestore}},
        MistakeCase{"ResetWithRestore",
                    [](Package& p) { p.Reset(L"MsiResetDefaultPathSetting", 4100);
                                     // Reads the same value that the reset overwrites, which is
                                     // what makes the restore count.
                                     p.Search(L"OLD_DEFAULT_PATH", Package::kProductKey, L"DefaultPath");
                                     // The data falls on 4102 and the restore on 4103, between the
                                     // deleting rollback at 4101 and the reset at 4104.
                                     p.Restore(L"MsiResetDefaultPathSetting", L"OLD_DEFAULT_PATH", 4102); },
                    {}},
        // The old value is read from another value: it gives back the wrong one.
        MistakeCase{"ResetRestoringAnotherValue",
                    [](Package& p) { p.Reset(L"MsiResetDefaultPathSetting", 4100);
                                     // The property is filled from ImagePath, so a rollback would
                                     // write that path into DefaultPath.
                                     p.Search(L"OLD_IMAGE_PATH", Package::kProductKey, L"ImagePath");
                                     // Place and type are the same as in the good case; what
                                     // differs is the value behind the property.
                                     p.Restore(L"MsiResetDefaultPathSetting", L"OLD_IMAGE_PATH", 4102); },
                    {kNoRestore}},
        MistakeCase{"ResetRestoredAfterIt",
                    [](Package& p) { p.Reset(L"MsiResetDefaultPathSetting", 4100);
                                     // The value is the right one here, so that the place alone is
                                     // wrong.
                                     p.Search(L"OLD_DEFAULT_PATH", Package::kProductKey, L"DefaultPath");
                                     // 4110 puts the restore at 4111, after the reset at 4104. It
                                     // is told off for its order, and the reset then counts as
                                     // having no restore.
                                     p.Restore(L"MsiResetDefaultPathSetting", L"OLD_DEFAULT_PATH", 4110); },
                    {L"error KELT005: MsiResetDefaultPathSetting.Restore: a rollback action at 4111 in "
                     L"InstallExecuteSequence, after MsiResetDefaultPathSetting (4104): schedule it just before the "
                     L"action it undoes",
                     kNoRestore}},
        // A number comes back from AppSearch as #N: only the deleting rollback is possible.
        MistakeCase{"ResetOfANumber", [](Package& p) { p.Reset(L"MsiResetListenerPortSetting", 4100); }, {}},
        MistakeCase{"ModuleActionOnOneEngineOnly",
                    [](Package& p) { p.Engine();
                                     // Appended, so that the removal keeps its guards and brings
                                     // no findings on those.
                                     p.Executed(L"MsiDeleteSettings").condition += L" AND NOT WINE_ENGINE"; },
                    {L"warning KELT015: MsiDeleteSettings: its condition in InstallExecuteSequence reads WINE_ENGINE, "
                     L"which tells Wine's engine from Windows: a module action does the same on every engine; take "
                     L"WINE_ENGINE out of its condition"}},
        MistakeCase{"WineStepOnEveryEngine",
                    [](Package& p) { p.Engine(); p.Run(L"InstallExecute", 4005); },
                    {L"warning KELT015: InstallExecute: runs on every engine (no condition), but inside the script "
                     L"it only answers Wine's engine: add WINE_ENGINE (AppSearch finds Wine's engine by it) to its "
                     L"condition"}},
        MistakeCase{"WineStepOnWineOnly",
                    [](Package& p) { p.Engine(); p.Run(L"InstallExecute", 4005, L"WINE_ENGINE"); }, {}},
        MistakeCase{"OutcomeChecked",
                    [](Package& p) { p.CustomAction(L"MsiCheckHttpConnection").type = kImmediate; },
                    {L"warning KELT010: MsiCheckHttpConnection: returns 2 when the server does not answer, an "
                     L"outcome rather than a failure, but is declared Return=\"check\": an unreachable server then "
                     L"stops the install; declare it Return=\"ignore\" and test HttpConnectionAvailable"}}),
    [](const testing::TestParamInfo<MistakeCase>& param) { return param.param.name; });

// The order of the findings must come from the rules and the action names, not from the order in
// which the database returns its rows.
TEST(CheckPackageTest, FindingsComeInRuleThenActionOrder)
{
    Package package;
    package.tables.hiddenProperties.reset();
    package.CustomAction(L"MsiDeleteSettings").type = kImmediate;
    package.CustomAction(L"MsiCheckHttpConnection").target = L"Nothing";
    // Turned round after the edits, so a checker that went by table order would list the actions
    // backwards.
    std::reverse(package.tables.customActions.begin(), package.tables.customActions.end());
    std::vector<int> rules;
    for (const Finding& finding : CheckPackage(package.tables).findings)
        rules.push_back(finding.rule);
    // KELT001 is the unknown entry and KELT002 the immediate settings removal. The two KELT009
    // come from the missing hidden properties: one for the action's data, one for KEYWORD.
    EXPECT_EQ(rules, (std::vector<int>{1, 2, 9, 9}));
}

TEST(CheckPackageTest, AFindingCutsALongCondition)
{
    Package package;
    std::wstring condition = L"NOT Installed";
    // Grows in steps of six characters until it passes 5000, far more terms than a comparison
    // takes, so the one finding is the warning that the condition is too complex.
    while (condition.size() < 5000)
        condition += L" AND A";
    package.Executed(L"MsiInstallHinfSection.SetData").condition = condition;
    const std::vector<std::wstring> lines = package.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_LT(lines[0].size(), 1000u);
    // The quoted condition is cut at 400 characters: the bracket the checker puts before it and
    // 399 of its own, then three dots.
    EXPECT_NE(lines[0].find(L"'(" + condition.substr(0, 399) + L"...'"), std::wstring::npos) << Narrow(lines[0]);
}

TEST(CheckPackageTest, ExitCodeFollowsSeverityAndStrictness)
{
    Package package;
    package.Executed(L"MsiDeleteSettings").condition = L"";
    // Without a condition the settings removal brings two warnings, KELT007 and KELT016, and no
    // error.
    CheckResult result = CheckPackage(package.tables);
    // Warnings pass unless the caller is strict; an error, as added below, gives 1 even when it is
    // not.
    EXPECT_EQ(CheckExitCode(result, false), 0);
    EXPECT_EQ(CheckExitCode(result, true), 1);
    package.CustomAction(L"MsiDeleteSettings").type = kImmediate;
    result = CheckPackage(package.tables);
    EXPECT_EQ(CheckExitCode(result, false), 1);
}

// Gives the corrections as the text the tool prints, in the order RollbackTypeFixes returns them.
std::vector<std::string> FixLines(const PackageTables& tables)
{
    std::vector<std::string> lines;
    for (const TypeFix& fix : RollbackTypeFixes(tables))
        lines.push_back(Narrow(FormatTypeFix(fix)));
    return lines;
}

TEST(RollbackTypeFixesTest, APackageWithItsBitsNeedsNone)
{
    // Guards against a correction that would rewrite types which are already right.
    EXPECT_TRUE(RollbackTypeFixes(Package().tables).empty());
}

// What each build writes for a rollback action, and what the correction makes of it.
TEST(RollbackTypeFixesTest, GivesEachModuleRollbackItsBitsAndKeepsTheRest)
{
    // The edits give the module's rollbacks the wrong types that builds write. The rows added
    // after them must be left alone, except the restoring one, which is a rollback too although
    // its name ends in .Restore.
    Package package;
    // wixl 0.101: immediate, not impersonated, Return="ignore".
    package.CustomAction(L"MsiInstallHinfSection.Rollback").type = 1 + 64 + 2048;
    // Deferred without the rollback bit, impersonated.
    package.CustomAction(L"MsiUninstallHinfSection.Rollback").type = 1 + 1024;
    // A commit action named as a rollback: commit bit off, rollback bit on.
    package.CustomAction(L"MsiSetKeywordSetting.Rollback").type = 1 + 512 + 1024 + 2048;
    // Not the module's: another DLL, an entry that is not an export, a host entry point.
    package.tables.customActions.push_back({L"Other.Rollback", 1 + 2048, L"other.dll", L"Whatever"});
    package.Action(L"Missing.Rollback", 1 + 2048, L"NoSuchExport");
    package.Action(L"Host.Rollback", 1 + 2048, L"UninstallFunc");
    // A Reset's restoring rollback, as wixl 0.101 writes it.
    package.Action(L"MsiResetKeywordSetting.Restore", 1 + 64 + 2048, L"MsiResetKeywordSetting");
    // Ordinary deferred and immediate actions stay as they are.
    const std::vector<std::string> lines = FixLines(package.tables);
    // 2113 is 1 + 64 + 2048; adding 256 and 1024 gives 3393, so the 64 that ignores the result is
    // kept. 1025 becomes 1281 and still runs impersonated. 3585 loses 512 and gains 256, which
    // makes 3329. The rows of the other DLL, the unknown export and the host entry point do not
    // appear.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "fixed KELT005: MsiInstallHinfSection.Rollback: type 2113 -> 3393",
                         "fixed KELT005: MsiUninstallHinfSection.Rollback: type 1025 -> 1281",
                         "fixed KELT005: MsiSetKeywordSetting.Rollback: type 3585 -> 3329",
                         "fixed KELT005: MsiResetKeywordSetting.Restore: type 2113 -> 3393",
                     }));
}

// The fixed types are the ones KELT005 asks for: once applied, it says nothing.
TEST(RollbackTypeFixesTest, FixedTypesSatisfyTheCheck)
{
    // Sets up three rollbacks with wrong types. The restore is complete in all else: hidden name,
    // data and place before its action, so that after the correction no other rule has a reason to
    // speak.
    Package package;
    package.CustomAction(L"MsiInstallHinfSection.Rollback").type = 1 + 2048;
    package.CustomAction(L"MsiSetKeywordSetting.Rollback").type = 1 + 64 + 2048;
    // A restore runs the Reset it belongs to again, with the old value.
    package.Action(L"MsiSetKeywordSetting.Restore", 1 + 64 + 2048, L"MsiSetKeywordSetting");
    package.tables.hiddenProperties = *package.tables.hiddenProperties + L";MsiSetKeywordSetting.Restore";
    package.Data(L"MsiSetKeywordSetting.Restore", L"[KEYWORD]");
    package.Run(L"MsiSetKeywordSetting.Restore.SetData", 4019);
    package.Run(L"MsiSetKeywordSetting.Restore", 4020, L"NOT Installed");
    // Shows that the check does object at first; otherwise the silence below would prove nothing.
    ASSERT_EQ(CheckExitCode(CheckPackage(package.tables), false), 1);
    // Applies the corrections as a repair of the database would, by action name.
    for (const TypeFix& fix : RollbackTypeFixes(package.tables))
        package.CustomAction(fix.action).type = fix.to;
    for (const std::wstring& line : package.Lines())
        ADD_FAILURE() << Narrow(line);
    // A second run finds nothing to do, so repairing twice is the same as repairing once.
    EXPECT_TRUE(RollbackTypeFixes(package.tables).empty());
}

// The include's table is read from keltinst.wxs itself: its own rollback, the
// module's rollbacks and its deferred actions, each with the bits it declares.
TEST(IncludeActionsTest, HoldsWhatKeltinstWxsDeclares)
{
    // Returns null for a name that is not in the table. The tests assert on that before they read
    // through the pointer, and use it to show that some actions are left out.
    auto find = [](std::wstring_view name) -> const IncludeAction* {
        for (const IncludeAction& each : IncludeActions())
            if (each.action == name)
                return &each;
        return nullptr;
    };
    const IncludeAction* repair = find(L"WineRepairOldVersion");
    ASSERT_NE(repair, nullptr);
    // Type 50 runs a program whose path is in a property, which is why the source below is
    // WINE_MSIEXEC. The execution bits are kept apart from this base type.
    EXPECT_EQ(repair->baseType, 50);
    // 0x100 for rollback, 0x400 for deferred and 0x800 for no impersonation: 3328, the bits a
    // build may lose.
    EXPECT_EQ(repair->execution, 0x100 + 0x400 + 0x800);
    EXPECT_EQ(repair->source, L"WINE_MSIEXEC");
    const IncludeAction* rollback = find(L"MsiAddService.Rollback");
    ASSERT_NE(rollback, nullptr);
    EXPECT_EQ(rollback->target, L"MsiRemoveService");
    EXPECT_EQ(rollback->execution, 0x100 + 0x400 + 0x800);
    ASSERT_NE(find(L"MsiResetMailSetting.Restore"), nullptr);
    ASSERT_NE(find(L"MsiInstall"), nullptr);
    // Deferred without the rollback bit, as it is a step of the install itself.
    EXPECT_EQ(find(L"MsiInstall")->execution, 0x400 + 0x800);
    // Immediate actions and the data actions run outside the script.
    EXPECT_EQ(find(L"MsiSetSQUID"), nullptr);
    EXPECT_EQ(find(L"MsiInstall.SetData"), nullptr);
    EXPECT_EQ(find(L"WineRepairOldVersion.SetPath"), nullptr);
}

// The include's own rollback, as wixl 0.101 writes it (type 50 + Return="ignore"
// + not impersonated, immediate), and a copy of the package's own that differs.
struct RepairPackage : Package {
    // The command as the include has it. The checker takes an action for the include's if this
    // matches too, not by name alone.
    static constexpr const wchar_t* kCommand = L"/i [WIX_UPGRADE_DETECTED] REINSTALL=ALL REINSTALLMODE=amus /qn";
    // Adds the action with the type to be tried, the action that sets its program's path, and
    // their sequence rows. The WineRepairOldVersion row is pushed last, on which
    // FixesComeInTheTablesOrder relies.
    explicit RepairPackage(std::int32_t type, const wchar_t* command = kCommand)
    {
        tables.customActions.push_back({L"WineRepairOldVersion.SetPath", kSetProperty, L"WINE_MSIEXEC",
                                        L"[System64Folder]msiexec.exe"});
        tables.customActions.push_back({L"WineRepairOldVersion", type, L"WINE_MSIEXEC", command});
        Run(L"WineRepairOldVersion.SetPath", 1501);
        Run(L"WineRepairOldVersion", 1502, L"WINE_ENGINE AND NOT Installed AND WIX_UPGRADE_DETECTED");
    }
};

TEST(IncludeActionsTest, TheIncludesOwnRollbackWithoutItsBitsIsFoundAndFixed)
{
    // 2162 lacks 256 and 1024. With them it is 3442, and the 64 stays.
    RepairPackage package(50 + 64 + 2048);
    std::vector<std::string> lines;
    for (const std::wstring& line : package.Lines())
        lines.push_back(Narrow(line));
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "error KELT005: WineRepairOldVersion: a rollback action of keltinst.wxs without its rollback "
                         "bits (type 2162): it runs in every install where its condition holds, not only as the "
                         "include declares; its type must be 3442 (Execute=\"rollback\"; keltcheck --fix corrects a "
                         "database that the build wrote without them)"}));
    EXPECT_EQ(FixLines(package.tables), (std::vector<std::string>{"fixed KELT005: WineRepairOldVersion: type 2162 -> 3442"}));
    package.CustomAction(L"WineRepairOldVersion").type = 3442;
    EXPECT_TRUE(package.Lines().empty());
    EXPECT_TRUE(RollbackTypeFixes(package.tables).empty());
    // Recognised as the include's, it is not listed as the package's own even when the build is
    // known to have left out the bits.
    EXPECT_TRUE(UnattributedActions(package.tables, true).empty());
}

// The corrections come in the order of the CustomAction table, the include's
// own action (found by the package's rule) among the module's.
TEST(IncludeActionsTest, FixesComeInTheTablesOrder)
{
    RepairPackage package(50 + 64 + 2048);
    // Brings the last row, the include's action, to the front, so that table order differs from
    // the order in which the two kinds of action are recognised.
    std::rotate(package.tables.customActions.begin(), package.tables.customActions.end() - 1,
                package.tables.customActions.end());
    // Starts with the row that now stands first; the loop adds forty more in the order they enter
    // the table.
    std::vector<std::string> lines{"fixed KELT005: WineRepairOldVersion: type 2162 -> 3442"};
    // More than a sort puts in order without a buffer.
    for (int i = 0; i < 40; ++i) {
        const std::wstring name = L"Own" + std::to_wstring(i) + L".Rollback";
        package.Action(name, 1 + 64 + 2048, L"MsiDeleteSettings");
        lines.push_back("fixed KELT005: " + Narrow(name) + ": type 2113 -> 3393");
    }
    // All 41 must come out in table order; with equal rule and type, sorting by anything else
    // would show.
    EXPECT_EQ(FixLines(package.tables), lines);
}

TEST(IncludeActionsTest, APackagesOwnCopyIsNotTheIncludes)
{
    // Its own upgrade property: the check cannot tell what the author declared.
    RepairPackage package(50 + 64 + 2048, L"/i [OLD_PRODUCT] REINSTALL=ALL REINSTALLMODE=amus /qn");
    // The name is the include's but the command is not, so its type may be what the author wanted:
    // neither a finding nor a correction.
    EXPECT_TRUE(package.Lines().empty());
    EXPECT_TRUE(RollbackTypeFixes(package.tables).empty());
    // If the build is known to have left out the bits, an immediate action like this may have lost
    // them, so it is named for the author to look at. Without that sign it is not, since its name
    // does not end in .Rollback.
    EXPECT_EQ(UnattributedActions(package.tables, true), (std::vector<std::wstring>{L"WineRepairOldVersion"}));
    EXPECT_TRUE(UnattributedActions(package.tables, false).empty());
}

TEST(IncludeActionsTest, ADeferredActionOfTheIncludeWrittenImmediateIsFixed)
{
    Package package;
    package.CustomAction(L"MsiInstallHinfSection").type = kImmediate;
    // The include declares this action deferred, so 1 becomes 3073. The correction goes under
    // KELT002, the rule on when an action runs, as it is no rollback.
    EXPECT_EQ(FixLines(package.tables),
              (std::vector<std::string>{"fixed KELT002: MsiInstallHinfSection: type 1 -> 3073"}));
    // A deferred export under a name of its own is the package's, not the include's.
    package.Action(L"MyInstall", kImmediate, L"MsiInstallHinfSection");
    // Still the one line from before: MyInstall calls the same export, but its name is not in the
    // include's table.
    EXPECT_EQ(FixLines(package.tables).size(), 1u);
}

// What --fix cannot attribute: the package's own actions that may have been
// rollbacks; a rollback by name always, an immediate one that could run in the
// script only where the build left out the include's bits.
TEST(UnattributedActionsTest, NamesThePackagesOwnPossibleRollbacks)
{
    // Four kinds of action the module does not own: one named as a rollback, an immediate program,
    // a property setter, which has no work to do in the script, and one that is already deferred.
    Package package;
    package.tables.customActions.push_back({L"Own.Rollback", 1 + 2048, L"own.dll", L"Undo"});
    package.tables.customActions.push_back({L"OwnCommit", 34, L"INSTALLDIR", L"commit.exe"});
    package.tables.customActions.push_back({L"OwnSet", kSetProperty, L"P", L"1"});
    package.tables.customActions.push_back({L"OwnDeferred", 1 + 1024, L"own.dll", L"Do"});
    EXPECT_EQ(UnattributedActions(package.tables, false), (std::vector<std::wstring>{L"Own.Rollback"}));
    // With the flag set, the immediate program joins the list. The setter and the deferred action
    // stay out, as neither can be a rollback that lost its bits.
    EXPECT_EQ(UnattributedActions(package.tables, true),
              (std::vector<std::wstring>{L"Own.Rollback", L"OwnCommit"}));
    // Twelve names, two more than the note writes out; it gives the full number and ends with how
    // many are left over.
    std::vector<std::wstring> many(12, L"A");
    const std::string note = Narrow(FormatUnattributed(many));
    EXPECT_TRUE(note.starts_with("note: 12 custom actions of the package's own")) << note;
    EXPECT_NE(note.find("(A, A, A, A, A, A, A, A, A, A and 2 more)"), std::string::npos) << note;
}

TEST(IsModuleImageTest, ComparesTheExportTableNameWithoutCase)
{
    // The whole name must match: one letter short, a space at the end and an empty name are
    // refused.
    EXPECT_TRUE(IsModuleImage("keltinst.dll"));
    EXPECT_TRUE(IsModuleImage("KELTINST.DLL"));
    EXPECT_FALSE(IsModuleImage("keltinst.dl"));
    EXPECT_FALSE(IsModuleImage("keltinst.dll "));
    EXPECT_FALSE(IsModuleImage(""));
}

}  // namespace
