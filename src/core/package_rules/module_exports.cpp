// The module's own facts, one row per export: the execution it needs, the data
// it parses, what undoes it and what it removes, which result code is an outcome.
#include "core/package_rules.h"

namespace keltinst::core {

namespace {

using enum ActionExecution;
using enum ActionData;

// Holds the fixed facts about the module's exports that the rules judge a package by, and tells by
// name whether an image is the module. Run looks up the row for each action's DllEntry once and
// hands it on as entry; the rules then read its fields, as CheckSecret does the secret flag,
// CheckOutcome the outcome with its note and CheckComponentGuard what is removed. A field left
// empty, 0 or false means that the matter does not apply to that export. The table is constant and
// has static storage, so pointers and spans into it stay valid throughout and no call has to come
// before another.
constexpr std::wstring_view kNoteDevice =
    L"returns 1603 when no present device matches, an outcome rather than a failure, but is declared "
    L"Return=\"check\": a device that is already gone then stops the uninstall; declare it Return=\"ignore\" "
    L"unless the device must be there";
// Like the other notes it begins with a verb and names no action, because CheckOutcome passes the
// action's name beside the text.
constexpr std::wstring_view kNoteHttp =
    L"returns 2 when the server does not answer, an outcome rather than a failure, but is declared "
    L"Return=\"check\": an unreachable server then stops the install; declare it Return=\"ignore\" and test "
    L"HttpConnectionAvailable";
// One note serves the rows of both browser exports, with and without a parameter, so its wording
// has to stay true for either.
constexpr std::wstring_view kNoteBrowser =
    L"returns 1 when the browser started, its success, but is declared Return=\"check\", which takes 1 as a "
    L"failure; declare it Return=\"ignore\"";

// The inverse of MsiInstall as well as of MsiInstallHinfSection: what MsiInstall sets up is undone
// through the INF section, not by MsiUninstall, whose own row names no inverse.
constexpr std::wstring_view kInfUninstall = L"MsiUninstallHinfSection";
// A settings rollback takes the values away again: the package keeps it from
// running where the values were there before the install.
constexpr std::wstring_view kDeleteSettings = L"MsiDeleteSettings";

// name, execution, data, inverse, removes, outcome, outcomeNote, secret, useInstead
constexpr ModuleExport kExports[] = {
    {L"MsiInstall", Deferred, TwoFields, kInfUninstall, {}, 0, {}, false, {}},
    {L"MsiUninstall", Deferred, TwoFields, {}, L"the device", 1603, kNoteDevice, false, {}},
    {L"MsiInstallHinfSection", Deferred, TwoFields, kInfUninstall, {}, 0, {}, false, {}},
    // Re-installs a section that is there already (repair, patch): uninstalling it
    // on a rollback would take away what the earlier install put there.
    {L"MsiUpdateHinfSection", Deferred, TwoFields, {}, {}, 0, {}, false, {}},
    {L"MsiUninstallHinfSection", Deferred, TwoFields, L"MsiInstallHinfSection", L"what the INF installed", 0, {}, false, {}},
    {L"MsiIncreaseIrpStackSize", Deferred, None, {}, {}, 0, {}, false, {}},
    {L"MsiAddService", Deferred, OneField, L"MsiRemoveService", {}, 0, {}, false, {}},
    {L"MsiRemoveService", Deferred, OneField, L"MsiAddService", L"the service", 0, {}, false, {}},
    {L"MsiGetInstallationHash", Immediate, None, {}, {}, 0, {}, false, {}},
    {L"MsiGetInstalledOem", Immediate, None, {}, {}, 0, {}, false, {}},
    {L"MsiDeregisterService", Deferred, OneField, {}, L"the service", 0, {}, false, {}},
    // Reads the ordinary property LOGFILE_PATH, which a deferred action cannot.
    {L"MsiActivateLogFile", Immediate, None, L"MsiDeactivateLogFile", {}, 0, {}, false, {}},
    {L"MsiDeactivateLogFile", Deferred, None, {}, {}, 0, {}, false, {}},
    {L"MsiCheckSupportedVersion", Immediate, None, {}, {}, 0, {}, false, {}},
    {L"MsiSetSQUID", Immediate, None, {}, {}, 0, {}, false, {}},
    {L"MsiCheckHttpConnection", Immediate, None, {}, {}, 2, kNoteHttp, false, {}},
    {L"MsiStartNonElevatedBrowser", Immediate, None, {}, {}, 1, kNoteBrowser, false, {}},
    {L"MsiStartNonElevatedBrowserWithParameter", Immediate, None, {}, {}, 1, kNoteBrowser, false, {}},
    {L"MsiDetectWindowVersionAndSetOwnVersionNT", Immediate, None, {}, {}, 0, {}, false, {}},
    {L"MsiDeleteSettings", Deferred, None, {}, L"the product's settings", 0, {}, false, {}},
    {L"MsiSetDefaultPathSetting", Deferred, WholeValue, kDeleteSettings, {}, 0, {}, false, {}},
    {L"MsiResetDefaultPathSetting", Deferred, WholeValue, kDeleteSettings, {}, 0, {}, false, {}},
    {L"MsiSetImagePathSetting", Deferred, WholeValue, kDeleteSettings, {}, 0, {}, false, {}},
    {L"MsiResetImagePathSetting", Deferred, WholeValue, kDeleteSettings, {}, 0, {}, false, {}},
    {L"MsiSetJobPathSetting", Deferred, WholeValue, kDeleteSettings, {}, 0, {}, false, {}},
    {L"MsiResetJobPathSetting", Deferred, WholeValue, kDeleteSettings, {}, 0, {}, false, {}},
    {L"MsiSetReportPathSetting", Deferred, WholeValue, kDeleteSettings, {}, 0, {}, false, {}},
    {L"MsiResetReportPathSetting", Deferred, WholeValue, kDeleteSettings, {}, 0, {}, false, {}},
    {L"MsiSetListenerPortSetting", Deferred, WholeValue, kDeleteSettings, {}, 0, {}, false, {}},
    {L"MsiResetListenerPortSetting", Deferred, WholeValue, kDeleteSettings, {}, 0, {}, false, {}},
    {L"MsiSetPwdFileSetting", Deferred, WholeValue, kDeleteSettings, {}, 0, {}, false, {}},
    {L"MsiResetPwdFileSetting", Deferred, WholeValue, kDeleteSettings, {}, 0, {}, false, {}},
    {L"MsiSetPublicKeySetting", Deferred, WholeValue, kDeleteSettings, {}, 0, {}, false, {}},
    {L"MsiResetPublicKeySetting", Deferred, WholeValue, kDeleteSettings, {}, 0, {}, false, {}},
    {L"MsiSetKeywordSetting", Deferred, WholeValue, kDeleteSettings, {}, 0, {}, true, {}},
    {L"MsiResetKeywordSetting", Deferred, WholeValue, kDeleteSettings, {}, 0, {}, true, {}},
    {L"MsiSetImageKeywordSetting", Deferred, WholeValue, kDeleteSettings, {}, 0, {}, true, {}},
    {L"MsiResetImageKeywordSetting", Deferred, WholeValue, kDeleteSettings, {}, 0, {}, true, {}},
    {L"MsiSetMailSetting", Deferred, WholeValue, kDeleteSettings, {}, 0, {}, true, {}},
    {L"MsiResetMailSetting", Deferred, WholeValue, kDeleteSettings, {}, 0, {}, true, {}},
    {L"InstallFunc", HostEntry, None, {}, {}, 0, {}, false, L"MsiInstall"},
    {L"InstallHinfSectionFunc", HostEntry, None, {}, {}, 0, {}, false, L"MsiInstallHinfSection"},
    {L"UninstallFunc", HostEntry, None, {}, {}, 0, {}, false, L"MsiUninstall"},
    {L"UninstallHinfSectionFunc", HostEntry, None, {}, {}, 0, {}, false, L"MsiUninstallHinfSection"},
};

}  // namespace

// The span views the table itself and not a copy. It includes the HostEntry rows, whose useInstead
// names the export that a package should call in their place.
std::span<const ModuleExport> ModuleExports() { return kExports; }

// Null means that the table has no such export, and Run stores that null in the action's entry as
// it is. The match is exact, as export names are case-sensitive in Windows: msiinstall does not
// find MsiInstall.
const ModuleExport* FindModuleExport(std::wstring_view name)
{
    // The first match wins, so a name may stand in one row only: the facts of a second row with
    // the same name would never be read.
    for (const ModuleExport& entry : kExports) {
        if (entry.name == name)
            return &entry;
    }
    return nullptr;
}

// Ignores the case of ASCII letters, so KELTINST.DLL and Keltinst.dll both match. A name with a
// folder before it or a suffix after it does not.
bool IsModuleImage(std::string_view exportTableName)
{
    constexpr std::string_view kName = "keltinst.dll";
    // Both names must have 12 characters before the loop uses one index for the two. Without this
    // test a shorter name would be read past its end, and a longer one with the same start would
    // pass. An empty name ends here too.
    if (exportTableName.size() != kName.size())
        return false;
    for (std::size_t i = 0; i < kName.size(); ++i) {
        char c = exportTableName[i];
        // Folds A to Z by hand, so the result does not depend on the locale: K is 75, and 75 - 65
        // + 97 gives 107, which is k. Only the argument is folded, so kName itself must stay in
        // lower case.
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != kName[i])
            return false;
    }
    return true;
}

}  // namespace keltinst::core
