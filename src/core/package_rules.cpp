#include "core/package_rules.h"

#include "core/msi_condition.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <utility>

namespace keltinst::core {

namespace {

using enum ActionExecution;
using enum ActionData;

constexpr std::wstring_view kNoteDevice =
    L"returns 1603 when no present device matches, an outcome rather than a failure, but is declared "
    L"Return=\"check\": a device that is already gone then stops the uninstall; declare it Return=\"ignore\" "
    L"unless the device must be there";
constexpr std::wstring_view kNoteHttp =
    L"returns 2 when the server does not answer, an outcome rather than a failure, but is declared "
    L"Return=\"check\": an unreachable server then stops the install; declare it Return=\"ignore\" and test "
    L"HttpConnectionAvailable";
constexpr std::wstring_view kNoteBrowser =
    L"returns 1 when the browser started, its success, but is declared Return=\"check\", which takes 1 as a "
    L"failure; declare it Return=\"ignore\"";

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

// CustomAction.Type bits.
constexpr std::int32_t kBaseTypeMask = 0x3F;
constexpr std::int32_t kDllFromBinary = 1;
constexpr std::int32_t kPropertyFromText = 51;
constexpr std::int32_t kContinue = 0x40;
constexpr std::int32_t kRollbackOrCommit = 0x300;
constexpr std::int32_t kRollback = 0x100;
constexpr std::int32_t kInScript = 0x400;
constexpr std::int32_t kNoImpersonate = 0x800;

constexpr std::wstring_view kRollbackSuffix = L".Rollback";
// A Reset's second rollback: the same export again, with the value it overwrote.
constexpr std::wstring_view kRestoreSuffix = L".Restore";
constexpr std::int32_t kUpgradeOnlyDetect = 2;

// What the actions of a first install set up, which a major upgrade finds there
// already (from the old version).
struct FirstInstall {
    std::wstring_view action;
    std::wstring_view what;
};
constexpr FirstInstall kFirstInstalls[] = {
    {L"MsiInstall", L"driver entry"},
    {L"MsiInstallHinfSection", L"INF section"},
    {L"MsiAddService", L"service"},
    {L"MsiIncreaseIrpStackSize", L"IRPStackSize"},
};

// The product's settings under its key (HKLM, 64-bit view): the values the
// settings actions write and MsiDeleteSettings deletes. A Reset's old value can
// be read back by AppSearch and written again, except a number (AppSearch gives
// "#N", which the writer takes as 0).
constexpr std::wstring_view kProductKey = L"SOFTWARE\\Halvern\\Halvern Vorlix";
struct Setting {
    std::wstring_view reset;
    std::wstring_view value;
    bool restorable;
};
constexpr Setting kSettings[] = {
    {L"MsiResetDefaultPathSetting", L"DefaultPath", true},
    {L"MsiResetImagePathSetting", L"ImagePath", true},
    {L"MsiResetJobPathSetting", L"JobPath", true},
    {L"MsiResetReportPathSetting", L"ReportPath", true},
    {L"MsiResetListenerPortSetting", L"ListenerPort", false},
    {L"MsiResetPwdFileSetting", L"PwdFile", true},
    {L"MsiResetPublicKeySetting", L"PublicKey", true},
    {L"MsiResetKeywordSetting", L"Keyword", true},
    {L"MsiResetImageKeywordSetting", L"ImageKeyword", true},
    {L"MsiResetMailSetting", L"MailSettings", true},
};
constexpr std::wstring_view kLogFileValue = L"LogFile";

// The key of Wine's own plug-and-play bus driver, which every Wine prefix has
// and Windows never: a package finds its engine by it.
constexpr std::wstring_view kWineMarkerKey = L"SYSTEM\\CurrentControlSet\\Services\\winebus";

// How many of the properties that AppSearch sets from one value a finding names.
constexpr std::size_t kMaxNamedProperties = 8;

constexpr std::int32_t kHklm = 2;
constexpr std::int32_t kLocatorRaw = 2;
constexpr std::int32_t kLocatorTypeMask = 0x0F;
constexpr std::int32_t kLocator64Bit = 16;

std::wstring AsciiLower(std::wstring_view text)
{
    std::wstring lower(text);
    for (wchar_t& c : lower) {
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
    }
    return lower;
}

// Where a sequence number puts an action: positive numbers run in their order;
// -1 to -4 run only when the install ends (success, user exit, fatal error,
// suspension), after every numbered action; 0 and the other negative numbers
// never run.
enum class Placement { InOrder, AtEnd, Never };

Placement PlacementOf(std::int32_t sequence)
{
    if (sequence > 0)
        return Placement::InOrder;
    return sequence >= -4 && sequence <= -1 ? Placement::AtEnd : Placement::Never;
}

// Whether an action scheduled at first runs before one scheduled at second.
bool RunsBefore(const SequenceRow& first, const SequenceRow& second)
{
    if (PlacementOf(first.sequence) != Placement::InOrder)
        return false;
    return PlacementOf(second.sequence) == Placement::AtEnd || first.sequence < second.sequence;
}

std::wstring Number(std::int64_t value) { return std::to_wstring(value); }

// A sequence number as a finding gives it.
std::wstring Position(std::int32_t sequence)
{
    return PlacementOf(sequence) == Placement::AtEnd ? Number(sequence) + L" (the end of the install)"
                                                     : Number(sequence);
}

template <typename Value>
using ByName = std::map<std::wstring_view, Value, std::less<>>;

// One sequence table, its rows found by action.
class Sequence {
public:
    Sequence(std::wstring_view tableName, const std::vector<SequenceRow>& tableRows)
        : name(tableName), rows(tableRows)
    {
        for (const SequenceRow& row : rows)
            byAction_.emplace(row.action, &row);
    }

    // The action's row where the action runs, in order or at the end; nullptr
    // where it is not in the table or its number never runs.
    const SequenceRow* Scheduled(std::wstring_view action) const
    {
        const SequenceRow* row = Row(action);
        return row != nullptr && PlacementOf(row->sequence) != Placement::Never ? row : nullptr;
    }

    const SequenceRow* Row(std::wstring_view action) const
    {
        const auto found = byAction_.find(action);
        return found == byAction_.end() ? nullptr : found->second;
    }

    std::wstring_view name;
    const std::vector<SequenceRow>& rows;

private:
    ByName<const SequenceRow*> byAction_;
};

std::wstring Quoted(std::wstring_view text) { return L"'" + std::wstring(text) + L"'"; }

// A condition as a finding quotes it: a long one cut, so that a line stays
// readable (and the output bounded) whatever the package holds.
constexpr std::size_t kMaxQuotedCondition = 400;

std::wstring ConditionText(std::wstring_view condition)
{
    if (condition.find_first_not_of(L" \t\r\n") == std::wstring_view::npos)
        return L"no condition";
    if (condition.size() > kMaxQuotedCondition)
        return Quoted(std::wstring(condition.substr(0, kMaxQuotedCondition)) + L"...");
    return Quoted(condition);
}

bool IsBlankCondition(std::wstring_view condition)
{
    return condition.find_first_not_of(L" \t\r\n") == std::wstring_view::npos;
}

// The conditions of several actions joined: true where any of them runs.
std::wstring AnyOf(const std::vector<const SequenceRow*>& rows)
{
    std::wstring joined;
    for (const SequenceRow* row : rows) {
        if (IsBlankCondition(row->condition))
            return {};
        joined += (joined.empty() ? L"(" : L" OR (") + row->condition + L")";
    }
    return joined;
}

std::wstring Names(const std::vector<const CustomActionRow*>& rows)
{
    std::wstring names;
    for (const CustomActionRow* row : rows)
        names += (names.empty() ? L"" : L", ") + row->action;
    return names;
}

bool EndsWith(std::wstring_view text, std::wstring_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The runs of text between open and the next close, in order.
std::vector<std::wstring_view> Enclosed(std::wstring_view text, wchar_t open, wchar_t close)
{
    std::vector<std::wstring_view> runs;
    std::size_t at = 0;
    while (true) {
        const std::size_t begin = text.find(open, at);
        const std::size_t end = begin == std::wstring_view::npos ? begin : text.find(close, begin + 1);
        if (end == std::wstring_view::npos)
            return runs;
        runs.push_back(text.substr(begin + 1, end - begin - 1));
        at = end + 1;
    }
}

// The bracketed fields of a CustomActionData template, each from a "<" to the
// next ">".
std::size_t BracketedFields(std::wstring_view data) { return Enclosed(data, L'<', L'>').size(); }

bool IsNameStart(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || c == L'_'; }

// The plain properties a formatted text reads ("[NAME]"; not "[#file]", "[$comp]",
// "[%env]", "[\x]", "[~]" or "[1]").
std::vector<std::wstring> PropertiesRead(std::wstring_view text)
{
    std::vector<std::wstring> names;
    for (const std::wstring_view name : Enclosed(text, L'[', L']')) {
        if (!name.empty() && IsNameStart(name[0]) && name.find(L'[') == std::wstring_view::npos)
            names.emplace_back(name);
    }
    return names;
}

// The entries of a list separated by ";", without the blanks around each.
std::set<std::wstring, std::less<>> ListEntries(std::wstring_view list)
{
    std::set<std::wstring, std::less<>> entries;
    std::size_t at = 0;
    while (at <= list.size()) {
        std::size_t end = list.find(L';', at);
        if (end == std::wstring_view::npos)
            end = list.size();
        std::wstring_view entry = list.substr(at, end - at);
        while (!entry.empty() && entry.front() == L' ')
            entry.remove_prefix(1);
        while (!entry.empty() && entry.back() == L' ')
            entry.remove_suffix(1);
        entries.emplace(entry);
        at = end + 1;
    }
    return entries;
}

bool HasRollbackBits(std::int32_t type) { return (type & (kInScript | kRollbackOrCommit)) == (kInScript | kRollback); }

// The type of a rollback action written without its bits.
std::int32_t WithRollbackBits(std::int32_t type) { return (type & ~kRollbackOrCommit) | kInScript | kRollback; }

// The suffix that names an action as a rollback, or an empty one.
std::wstring_view RollbackSuffixOf(std::wstring_view action)
{
    for (const std::wstring_view suffix : {kRollbackSuffix, kRestoreSuffix}) {
        if (EndsWith(action, suffix))
            return suffix;
    }
    return {};
}

// An action that undoes another: by its bits, or by its name when the bits are
// missing (which KELT005 reports).
bool IsRollback(const CustomActionRow& row)
{
    return HasRollbackBits(row.type) || !RollbackSuffixOf(row.action).empty();
}

struct BinaryExports {
    const ModuleBinary* binary;
    std::set<std::wstring_view> exports;
};

class Checker {
public:
    explicit Checker(const PackageTables& tables)
        : tables_(tables), ui_(L"InstallUISequence", tables.uiSequence),
          execute_(L"InstallExecuteSequence", tables.executeSequence),
          hidden_(ListEntries(tables.hiddenProperties.value_or(L"")))
    {
        // Every lookup goes through these indexes, so that the check takes
        // n log n time in the size of the tables.
        for (const ModuleBinary& binary : tables.moduleBinaries) {
            BinaryExports& entry = binaries_.try_emplace(binary.name, BinaryExports{&binary, {}}).first->second;
            if (entry.binary == &binary)
                entry.exports.insert(binary.exports.begin(), binary.exports.end());
        }
        for (const CustomActionRow& row : tables.customActions) {
            actions_.emplace(row.action, &row);
            if ((row.type & kBaseTypeMask) == kPropertyFromText)
                setters_[row.source].push_back(&row);
        }
        for (const UpgradeRow& row : tables.upgrades) {
            if ((row.attributes & kUpgradeOnlyDetect) == 0 && !row.actionProperty.empty())
                upgradeProperties_.insert(row.actionProperty);
        }
        ByName<const RegLocatorRow*> locators;
        for (const RegLocatorRow& row : tables.regLocators)
            locators.emplace(row.signature, &row);
        for (const AppSearchRow& row : tables.appSearch) {
            const auto found = locators.find(row.signature);
            if (found == locators.end() || found->second->root != kHklm)
                continue;
            const RegLocatorRow& locator = *found->second;
            const std::wstring key = AsciiLower(locator.key);
            if (key == AsciiLower(kWineMarkerKey))
                engineProperties_.insert(row.property);
            else if (key == AsciiLower(kProductKey) && (locator.type & kLocatorTypeMask) == kLocatorRaw &&
                     (locator.type & kLocator64Bit) != 0)
                foundBy_[AsciiLower(locator.name)].insert(row.property);
        }
        for (const CustomActionRow& row : tables.customActions) {
            if (BinaryOf(row) == nullptr)
                continue;
            moduleActions_.emplace(row.action, &row);
            if (HasRollbackBits(row.type))
                rollbacksCalling_[row.target].push_back(&row);
            const SequenceRow* at = execute_.Scheduled(row.action);
            if (!HasRollbackBits(row.type) || at == nullptr ||
                PlacementOf(at->sequence) != Placement::InOrder)
                continue;
            const auto [earliest, added] = earliestRollback_.emplace(row.target, at->sequence);
            if (!added)
                earliest->second = std::min(earliest->second, at->sequence);
        }
    }

    CheckResult Run()
    {
        for (const CustomActionRow& row : tables_.customActions) {
            if (const BinaryExports* binary = BinaryOf(row))
                CheckAction(row, *binary);
        }
        if (result_.moduleActions > 0) {
            CheckLaunchConditions();
            CheckNumbers();
            CheckWineSteps();
        }
        std::sort(result_.findings.begin(), result_.findings.end(), [](const Finding& a, const Finding& b) {
            return std::tie(a.rule, a.action, a.severity, a.text) < std::tie(b.rule, b.action, b.severity, b.text);
        });
        return std::move(result_);
    }

private:
    const BinaryExports* BinaryOf(const CustomActionRow& row) const
    {
        if ((row.type & kBaseTypeMask) != kDllFromBinary)
            return nullptr;
        const auto found = binaries_.find(row.source);
        return found == binaries_.end() ? nullptr : &found->second;
    }

    // Conditions recur across a package (every action of one step shares one):
    // each pair is compared once.
    Implication Implies(const std::wstring& premise, const std::wstring& conclusion)
    {
        const auto key = std::make_pair(premise, conclusion);
        const auto found = implications_.find(key);
        if (found != implications_.end())
            return found->second;
        const Implication result = ConditionImplies(premise, conclusion);
        implications_.emplace(key, result);
        return result;
    }

    void Add(Severity severity, int rule, std::wstring_view action, std::wstring text)
    {
        result_.findings.push_back({severity, rule, std::wstring(action), std::move(text)});
    }

    void CheckAction(const CustomActionRow& row, const BinaryExports& binary)
    {
        ++result_.moduleActions;
        // KELT001: the entry point exists, and is one the installer can call.
        if (!binary.exports.contains(row.target)) {
            Add(Severity::Error, 1, row.action,
                L"DllEntry " + Quoted(row.target) + L" is not an export of keltinst.dll (Binary " +
                    Quoted(binary.binary->name) + L"): name one of its custom actions, as listed in docs/actions.md");
            return;
        }
        const ModuleExport* entry = FindModuleExport(row.target);
        if (entry == nullptr)
            return;
        if (entry->execution == HostEntry) {
            Add(Severity::Error, 1, row.action,
                L"DllEntry " + Quoted(row.target) +
                    L" is a setup host's entry point, which takes two strings instead of a session: use " +
                    std::wstring(entry->useInstead));
            return;
        }

        const SequenceRow* scheduled = execute_.Scheduled(row.action);
        CheckExecution(row, *entry);
        CheckData(row, *entry, scheduled);
        CheckRollback(row, *entry);
        CheckUpgradeRemoval(row, *entry, scheduled);
        CheckSecret(row, *entry);
        CheckFirstInstall(row, *entry, scheduled);
        CheckSettingsRollback(row, scheduled);
        CheckReset(row, scheduled);
        CheckEngine(row);
        // A rollback's result stops nothing: the install has failed already.
        if (entry->outcome != 0 && (row.type & kContinue) == 0 && !IsRollback(row))
            Add(Severity::Warning, 10, row.action, std::wstring(entry->outcomeNote));
    }

    // KELT002: the execution each export needs.
    void CheckExecution(const CustomActionRow& row, const ModuleExport& entry)
    {
        const bool inScript = (row.type & kInScript) != 0;
        const std::wstring type = L" (type " + Number(row.type) + L")";
        // A rollback action built without its bits gets one line, from KELT005.
        const bool rollbackWithoutBits = !RollbackSuffixOf(row.action).empty() && !HasRollbackBits(row.type);
        if (entry.execution == Deferred && !inScript && !rollbackWithoutBits) {
            Add(Severity::Error, 2, row.action,
                row.target + L" changes the system but runs immediate" + type +
                    L": declare it Execute=\"deferred\" Impersonate=\"no\"");
        } else if (entry.execution == Deferred && (row.type & kNoImpersonate) == 0) {
            Add(Severity::Error, 2, row.action,
                row.target + L" runs impersonated" + type +
                    L", without the rights to change the system: declare it Impersonate=\"no\"");
        } else if (entry.execution == Immediate && inScript) {
            Add(Severity::Error, 2, row.action,
                row.target + L" reads or publishes installer properties but runs deferred" + type +
                    L", where it cannot: declare it Execute=\"immediate\"");
        }
        if (!inScript)
            return;

        if (ui_.Scheduled(row.action) != nullptr)
            Add(Severity::Error, 2, row.action,
                L"a deferred action in InstallUISequence, where it cannot run: schedule it in "
                L"InstallExecuteSequence between InstallInitialize and InstallFinalize");
        const SequenceRow* at = execute_.Scheduled(row.action);
        if (at == nullptr)
            return;
        const SequenceRow* first = execute_.Scheduled(L"InstallInitialize");
        const SequenceRow* last = execute_.Scheduled(L"InstallFinalize");
        if (first == nullptr || last == nullptr) {
            Add(Severity::Error, 2, row.action,
                L"a deferred action, but InstallExecuteSequence lacks InstallInitialize or InstallFinalize: "
                L"schedule both around it");
        } else if (!RunsBefore(*first, *at) || !RunsBefore(*at, *last)) {
            Add(Severity::Error, 2, row.action,
                L"a deferred action at " + Position(at->sequence) +
                    L" in InstallExecuteSequence, outside InstallInitialize (" + Number(first->sequence) +
                    L") to InstallFinalize (" + Number(last->sequence) + L"): schedule it between them");
        }
    }

    // The property-setting actions (type 51) of a property.
    const std::vector<const CustomActionRow*>& DataSetters(std::wstring_view property) const
    {
        static const std::vector<const CustomActionRow*> none;
        const auto found = setters_.find(property);
        return found == setters_.end() ? none : found->second;
    }

    // KELT003 and KELT004: the data of a deferred action that reads some.
    void CheckData(const CustomActionRow& row, const ModuleExport& entry, const SequenceRow* scheduled)
    {
        if ((row.type & kInScript) == 0 || entry.data == None || scheduled == nullptr)
            return;
        const std::vector<const CustomActionRow*>& setters = DataSetters(row.action);
        if (setters.empty()) {
            Add(Severity::Error, 3, row.action,
                L"no property-setting action (type 51) fills its CustomActionData: add one that sets the "
                L"property " + Quoted(row.action) + L" before it (as " + row.action + L".SetData)");
            return;
        }
        for (const CustomActionRow* setter : setters)
            CheckDataForm(row, entry, *setter);

        std::vector<const SequenceRow*> before;
        std::wstring numbers;
        for (const CustomActionRow* setter : setters) {
            const SequenceRow* at = execute_.Row(setter->action);
            if (at != nullptr && RunsBefore(*at, *scheduled))
                before.push_back(at);
            else if (at != nullptr && PlacementOf(at->sequence) != Placement::InOrder)
                numbers += L" (" + setter->action + L": " + NumberNote(at->sequence) + L")";
        }
        if (before.empty()) {
            Add(Severity::Error, 3, row.action,
                L"its CustomActionData is set by " + Names(setters) +
                    L", which is not scheduled before it (at " + Position(scheduled->sequence) +
                    L") in InstallExecuteSequence" + numbers + L": schedule it before");
            return;
        }
        const std::wstring wider = AnyOf(before);
        const Implication covered = Implies(scheduled->condition, wider);
        if (covered == Implication::Fails) {
            Add(Severity::Error, 3, row.action,
                L"it runs under " + ConditionText(scheduled->condition) + L" but its data is set only under " +
                    ConditionText(wider) + L": give the property-setting action a condition at least as wide");
        } else if (covered != Implication::Holds) {
            const std::wstring why = covered == Implication::TooComplex
                                         ? L"condition too complex to compare: its condition "
                                         : L"cannot compare its condition ";
            Add(Severity::Warning, 3, row.action,
                why + ConditionText(scheduled->condition) + L" with that of its property-setting action, " +
                    ConditionText(wider) + L": make sure its data is set whenever it runs");
        }
    }

    void CheckDataForm(const CustomActionRow& row, const ModuleExport& entry, const CustomActionRow& setter)
    {
        const std::size_t fields = BracketedFields(setter.target);
        const std::wstring sets = setter.action + L" sets its CustomActionData to " + Quoted(setter.target);
        if (entry.data == TwoFields && fields < 2) {
            Add(Severity::Error, 4, row.action,
                sets + L", not two fields: " + row.target +
                    L" reads <first><second>, each between < and > (write &lt; and &gt; in a .wxs)");
        } else if (entry.data == OneField && fields == 0) {
            Add(Severity::Error, 4, row.action,
                sets + L", not a field: " + row.target + L" reads one value between < and > (write &lt; and &gt; "
                                                          L"in a .wxs)");
        } else if (entry.data == OneField && fields > 1) {
            Add(Severity::Error, 4, row.action,
                sets + L", more than one field: " + row.target + L" reads only the first");
        } else if (entry.data == WholeValue && fields > 0 && setter.target.front() == L'<' &&
                   setter.target.back() == L'>') {
            Add(Severity::Error, 4, row.action,
                sets + L": " + row.target +
                    L" stores the whole value, brackets included; set it to the value alone, without < and >");
        }
    }

    // KELT005 and KELT006: rollback actions, and the rollback a change needs.
    void CheckRollback(const CustomActionRow& row, const ModuleExport& entry)
    {
        const std::wstring_view suffix = RollbackSuffixOf(row.action);
        if (!suffix.empty()) {
            const std::wstring forward = row.action.substr(0, row.action.size() - suffix.size());
            if (!HasRollbackBits(row.type)) {
                result_.fixes.push_back({row.action, row.type, WithRollbackBits(row.type)});
                Add(Severity::Error, 5, row.action,
                    L"a rollback action without the rollback bits (type " + Number(row.type) +
                        L"): it runs in every install, not only when one fails; its type must be " +
                        Number(WithRollbackBits(row.type)) +
                        L" (Execute=\"rollback\"; keltcheck --fix corrects a database that the build wrote without them)");
            }
            for (const Sequence* sequence : Sequences()) {
                const SequenceRow* own = sequence->Scheduled(row.action);
                const SequenceRow* undone = sequence->Scheduled(forward);
                if (own != nullptr && undone != nullptr && !RunsBefore(*own, *undone))
                    Add(Severity::Error, 5, row.action,
                        L"a rollback action at " + Position(own->sequence) + L" in " + std::wstring(sequence->name) +
                            L", after " + forward + L" (" + Position(undone->sequence) +
                            L"): schedule it just before the action it undoes");
            }
            // A restore repeats its action's export; only NAME.Rollback reverses it.
            const CustomActionRow* forwardRow = suffix == kRollbackSuffix ? ModuleAction(forward) : nullptr;
            const ModuleExport* forwardEntry = forwardRow ? FindModuleExport(forwardRow->target) : nullptr;
            if (forwardEntry != nullptr && !forwardEntry->inverse.empty() && row.target != forwardEntry->inverse)
                Add(Severity::Warning, 5, row.action,
                    L"undoes " + forward + L" with " + row.target + L", which does not reverse " +
                        forwardRow->target + L": call " + std::wstring(forwardEntry->inverse));
            return;
        }
        if (entry.execution != Deferred || entry.inverse.empty() || (row.type & kInScript) == 0 ||
            (row.type & kRollbackOrCommit) != 0)
            return;
        const SequenceRow* scheduled = execute_.Scheduled(row.action);
        if (scheduled == nullptr)
            return;

        // NAME.Rollback, or any rollback action that calls the inverse, before it.
        const std::wstring named = row.action + std::wstring(kRollbackSuffix);
        const SequenceRow* namedAt = moduleActions_.contains(named) ? execute_.Scheduled(named) : nullptr;
        const auto earliest = earliestRollback_.find(entry.inverse);
        const bool undone = (namedAt != nullptr && RunsBefore(*namedAt, *scheduled)) ||
                            (earliest != earliestRollback_.end() &&
                             RunsBefore(SequenceRow{{}, {}, earliest->second}, *scheduled));
        // Its condition is the package's to choose: a rollback may rightly run less
        // often (the settings' rollback spares values that were there before).
        const ModuleExport* inverse = FindModuleExport(entry.inverse);
        const std::wstring withData = inverse != nullptr && inverse->data != None ? L", with its data" : L"";
        if (!undone)
            Add(Severity::Warning, 6, row.action,
                L"changes the system, but no rollback action undoes it when the install fails: schedule " +
                    row.action + L".Rollback (DllEntry " + std::wstring(entry.inverse) + withData +
                    L") just before it");
    }

    // KELT007: a removal that a major upgrade's removal of the old product would run.
    void CheckUpgradeRemoval(const CustomActionRow& row, const ModuleExport& entry, const SequenceRow* scheduled)
    {
        if (entry.removes.empty() || scheduled == nullptr || (row.type & kRollbackOrCommit) != 0 || IsRollback(row))
            return;
        const Implication spared = Implies(scheduled->condition, L"NOT UPGRADINGPRODUCTCODE");
        if (spared == Implication::Holds)
            return;
        if (spared == Implication::TooComplex) {
            Add(Severity::Warning, 7, row.action,
                L"condition too complex to compare: removes " + std::wstring(entry.removes) + L" under " +
                    ConditionText(scheduled->condition) +
                    L": make sure it excludes a major upgrade's removal of the old product (AND NOT "
                    L"UPGRADINGPRODUCTCODE)");
            return;
        }
        Add(Severity::Warning, 7, row.action,
            L"removes " + std::wstring(entry.removes) +
                L" also when a major upgrade removes the old product (" + ConditionText(scheduled->condition) +
                L"): add AND NOT UPGRADINGPRODUCTCODE to its condition");
    }

    // KELT009: secrets stay out of the installer's log.
    void CheckSecret(const CustomActionRow& row, const ModuleExport& entry)
    {
        if (!entry.secret)
            return;
        if (!hidden_.contains(row.action))
            Add(Severity::Error, 9, row.action,
                L"its CustomActionData carries a secret, but " + Quoted(row.action) +
                    L" is not in MsiHiddenProperties: add it, or the installer logs the value");
        std::set<std::wstring> reported;
        for (const CustomActionRow* setter : DataSetters(row.action)) {
            for (const std::wstring& property : PropertiesRead(setter->target)) {
                if (reported.contains(property) || hidden_.contains(property))
                    continue;
                reported.insert(property);
                Add(Severity::Error, 9, row.action,
                    L"the property " + Quoted(property) +
                        L" carries a secret into its data, but is not in MsiHiddenProperties: add it");
            }
        }
    }

    // KELT008: InvalidProductVersion is set before a launch condition reads it.
    void CheckLaunchConditions()
    {
        const auto reads = std::find_if(tables_.launchConditions.begin(), tables_.launchConditions.end(),
                                        [](const std::wstring& condition) {
                                            return ConditionReadsProperty(condition, L"InvalidProductVersion");
                                        });
        if (reads == tables_.launchConditions.end())
            return;
        for (const Sequence* sequence : Sequences()) {
            const SequenceRow* launch = sequence->Scheduled(L"LaunchConditions");
            if (launch == nullptr)
                continue;
            std::vector<const SequenceRow*> checks;
            bool before = false;
            for (const auto& [name, row] : moduleActions_) {
                const SequenceRow* at = sequence->Scheduled(name);
                if (row->target != L"MsiCheckSupportedVersion" || at == nullptr)
                    continue;
                checks.push_back(at);
                before = before || RunsBefore(*at, *launch);
            }
            if (before)
                continue;
            const std::wstring where = std::wstring(sequence->name) + L", whose launch condition " + Quoted(*reads) +
                                       L" reads InvalidProductVersion: schedule it before " +
                                       Number(launch->sequence);
            for (const SequenceRow* check : checks)
                Add(Severity::Error, 8, check->action,
                    L"runs at " + Position(check->sequence) + L", after LaunchConditions (" +
                        Position(launch->sequence) + L") in " + where);
            if (checks.empty())
                Add(Severity::Error, 8, L"LaunchConditions",
                    L"no MsiCheckSupportedVersion action sets InvalidProductVersion before it in " + where);
        }
    }

    // KELT012: a first install's action, and the rollback that undoes it, kept
    // out of a major upgrade that removes the old version only after the new one
    // has run: there the old version's driver entry and service are still in
    // place, and a failed upgrade's rollback would take them away.
    void CheckFirstInstall(const CustomActionRow& row, const ModuleExport& entry, const SequenceRow* scheduled)
    {
        if (scheduled == nullptr || upgradeProperties_.empty() || OldVersionGoesFirst())
            return;
        const CustomActionRow* forward = &row;
        if (IsRollback(row)) {
            const std::wstring_view name = row.action;
            const std::size_t undone = name.size() - kRollbackSuffix.size();
            forward = EndsWith(name, kRollbackSuffix) ? ModuleAction(name.substr(0, undone)) : nullptr;
            if (forward == nullptr || IsRollback(*forward))
                return;
        } else if ((row.type & kRollbackOrCommit) != 0) {
            return;
        }
        const std::wstring_view target = forward == &row ? entry.name : std::wstring_view(forward->target);
        const auto first = std::find_if(std::begin(kFirstInstalls), std::end(kFirstInstalls),
                                        [&](const FirstInstall& each) { return each.action == target; });
        if (first == std::end(kFirstInstalls))
            return;
        // A condition that never holds runs nowhere; one that does excludes only
        // properties it names (so the first one it does not name ends the loop).
        if (NeverHolds(scheduled->condition))
            return;
        const std::set<std::wstring>& names = NamesOf(scheduled->condition);
        for (const std::wstring& property : upgradeProperties_) {
            const Implication spared =
                names.contains(property) ? Implies(scheduled->condition, L"NOT " + property) : Implication::Fails;
            if (spared == Implication::Holds)
                continue;
            const std::wstring guard = L"add AND NOT " + property +
                                       L" (the property the Upgrade table sets for an older version) to its condition";
            std::wstring text;
            if (spared == Implication::TooComplex)
                text = L"condition too complex to compare: " + ConditionText(scheduled->condition) +
                       L" must keep it out of a major upgrade; " + guard;
            else if (forward != &row)
                text = L"undoes " + forward->action + L" also in a major upgrade (" +
                       ConditionText(scheduled->condition) + L"): a failed upgrade takes the old version's " +
                       std::wstring(first->what) + L" away; " + guard;
            else if (first->action == L"MsiIncreaseIrpStackSize")
                text = L"raises IRPStackSize again in a major upgrade (" + ConditionText(scheduled->condition) +
                       L"): every run adds 5; " + guard;
            else
                text = L"sets up the " + std::wstring(first->what) + L" of a first install also in a major upgrade (" +
                       ConditionText(scheduled->condition) + L"), where the old version's is in place: its rollback "
                       L"then takes that away when the upgrade fails; " + guard;
            Add(Severity::Warning, 12, row.action, std::move(text));
            return;
        }
    }

    // RemoveExistingProducts before InstallInitialize: the old version is gone
    // before the new one's script, and a first install's actions rightly run.
    bool OldVersionGoesFirst() const
    {
        const SequenceRow* removal = execute_.Scheduled(L"RemoveExistingProducts");
        const SequenceRow* script = execute_.Scheduled(L"InstallInitialize");
        return removal != nullptr && script != nullptr && RunsBefore(*removal, *script);
    }

    bool NeverHolds(const std::wstring& condition) { return Implies(condition, L"0") == Implication::Holds; }

    // The names a condition reads, each condition read once.
    const std::set<std::wstring>& NamesOf(const std::wstring& condition)
    {
        const auto known = names_.find(condition);
        if (known != names_.end())
            return known->second;
        const std::vector<std::wstring> names = ConditionNames(condition);
        return names_.emplace(condition, std::set<std::wstring>(names.begin(), names.end())).first->second;
    }

    // Whether the condition keeps the action from running where one of the
    // properties AppSearch sets from the product key's value is set. Only a
    // property the condition names can be excluded (or any, by a condition that
    // never holds): the work is bounded by the condition, not by the package.
    bool ExcludesFound(const std::wstring& condition, std::wstring_view value)
    {
        const auto found = foundBy_.find(AsciiLower(value));
        if (found == foundBy_.end())
            return false;
        if (NeverHolds(condition))
            return true;
        for (const std::wstring& name : NamesOf(condition)) {
            if (found->second.contains(name) && Implies(condition, L"NOT " + name) == Implication::Holds)
                return true;
        }
        return false;
    }

    // KELT013: a rollback that deletes the settings (or LogFile) only where the
    // install found none: on an upgrade or repair they are the user's.
    void CheckSettingsRollback(const CustomActionRow& row, const SequenceRow* scheduled)
    {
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
            if (ExcludesFound(scheduled->condition, value))
                continue;
            unguarded += (unguarded.empty() ? L"" : L", ") + std::wstring(value);
            ++missing;
            // A few of them name the property to exclude; the package may have many.
            const auto found = foundBy_.find(AsciiLower(value));
            if (found != foundBy_.end()) {
                std::size_t listed = 0;
                for (auto property = found->second.begin();
                     property != found->second.end() && listed < kMaxNamedProperties; ++property, ++listed)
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
        Add(Severity::Warning, 13, row.action,
            L"deletes " + what + (deletesSettings ? L" also where they were" : L" also where it was") +
                L" there before the install (" + ConditionText(scheduled->condition) +
                L"): a failed upgrade or repair takes the user's " + (deletesSettings ? L"values; " : L"value; ") +
                how);
    }

    // KELT014: a Reset overwrites a value; a rollback gives the old one back.
    void CheckReset(const CustomActionRow& row, const SequenceRow* scheduled)
    {
        if (scheduled == nullptr || IsRollback(row) || (row.type & kRollbackOrCommit) != 0)
            return;
        const auto setting = std::find_if(std::begin(kSettings), std::end(kSettings),
                                          [&](const Setting& each) { return each.reset == row.target; });
        // A number cannot be read back: its Reset has only the deleting rollback.
        if (setting == std::end(kSettings) || !setting->restorable ||
            ExcludesFound(scheduled->condition, setting->value))
            return;
        const std::optional<std::int32_t> restored = EarliestRestore(*setting);
        if (restored && RunsBefore(SequenceRow{{}, {}, *restored}, *scheduled))
            return;
        Add(Severity::Warning, 14, row.action,
            L"overwrites the setting " + std::wstring(setting->value) +
                L", but no rollback gives back the value it overwrote: a failed install or upgrade keeps the new one; "
                L"schedule before it a rollback action (DllEntry " + row.target +
                L") whose data is the value AppSearch read before the install (as " + row.action +
                L".Restore in keltinst.wxs)");
    }

    // The first number at which a rollback writes the setting's old value back:
    // it calls the same Reset with data that AppSearch read from that value.
    std::optional<std::int32_t> EarliestRestore(const Setting& setting)
    {
        const auto known = restores_.find(setting.reset);
        if (known != restores_.end())
            return known->second;
        std::optional<std::int32_t> earliest;
        const auto found = foundBy_.find(AsciiLower(setting.value));
        const auto rollbacks = rollbacksCalling_.find(setting.reset);
        if (found != foundBy_.end() && rollbacks != rollbacksCalling_.end()) {
            for (const CustomActionRow* rollback : rollbacks->second) {
                const SequenceRow* at = execute_.Scheduled(rollback->action);
                if (at == nullptr || PlacementOf(at->sequence) != Placement::InOrder ||
                    (earliest && *earliest <= at->sequence) || !ReadsAny(DataSetters(rollback->action), found->second))
                    continue;
                earliest = at->sequence;
            }
        }
        restores_.emplace(setting.reset, earliest);
        return earliest;
    }

    static bool ReadsAny(const std::vector<const CustomActionRow*>& setters, const std::set<std::wstring>& properties)
    {
        for (const CustomActionRow* setter : setters) {
            for (const std::wstring& property : PropertiesRead(setter->target)) {
                if (properties.contains(property))
                    return true;
            }
        }
        return false;
    }

    // KELT015: the property that tells Wine's engine from Windows belongs to the
    // steps that answer Wine's engine, and to nothing else.
    void CheckEngine(const CustomActionRow& row)
    {
        for (const Sequence* sequence : Sequences()) {
            const SequenceRow* at = sequence->Scheduled(row.action);
            if (at == nullptr)
                continue;
            for (const std::wstring& property : NamesOf(at->condition)) {
                if (engineProperties_.contains(property)) {
                    Add(Severity::Warning, 15, row.action,
                        L"its condition in " + std::wstring(sequence->name) + L" reads " + property +
                            L", which tells Wine's engine from Windows: a module action does the same on every "
                            L"engine; take " + property + L" out of its condition");
                    return;
                }
            }
        }
    }

    // KELT015: InstallExecute inside the script answers only Wine's engine (which
    // rolls InstallFiles back before the custom rollbacks written with it).
    void CheckWineSteps()
    {
        const SequenceRow* step = execute_.Scheduled(L"InstallExecute");
        const SequenceRow* first = execute_.Scheduled(L"InstallInitialize");
        if (step == nullptr || first == nullptr || engineProperties_.empty() || !RunsBefore(*first, *step))
            return;
        if (NeverHolds(step->condition))
            return;
        for (const std::wstring& property : NamesOf(step->condition)) {
            if (engineProperties_.contains(property) && Implies(step->condition, property) == Implication::Holds)
                return;
        }
        Add(Severity::Warning, 15, L"InstallExecute",
            L"runs on every engine (" + ConditionText(step->condition) +
                L"), but inside the script it only answers Wine's engine: add " + *engineProperties_.begin() +
                L" (AppSearch finds Wine's engine by it) to its condition");
    }

    // KELT011: an action of the module, or one that sets its data, at a number
    // that never runs.
    void CheckNumbers()
    {
        for (const Sequence* sequence : Sequences()) {
            for (const SequenceRow& row : sequence->rows) {
                if (PlacementOf(row.sequence) != Placement::Never || !ServesTheModule(row.action))
                    continue;
                Add(Severity::Warning, 11, row.action,
                    NumberNote(row.sequence) + L": give it a number above 0 in " + std::wstring(sequence->name) +
                        L" (-1 to -4 run only when the install ends), or take it out of the sequence");
            }
        }
    }

    bool ServesTheModule(std::wstring_view action) const
    {
        if (moduleActions_.contains(action))
            return true;
        const auto found = actions_.find(action);
        return found != actions_.end() && (found->second->type & kBaseTypeMask) == kPropertyFromText &&
               moduleActions_.contains(found->second->source);
    }

    // What a number that is not in the order of the sequence means.
    static std::wstring NumberNote(std::int32_t sequence)
    {
        return L"scheduled at " + Number(sequence) +
               (PlacementOf(sequence) == Placement::Never ? L", which never runs"
                                                          : L", which runs only when the install ends");
    }

    const CustomActionRow* ModuleAction(std::wstring_view name) const
    {
        const auto found = moduleActions_.find(name);
        return found == moduleActions_.end() ? nullptr : found->second;
    }

    std::array<const Sequence*, 2> Sequences() const { return {&ui_, &execute_}; }

    const PackageTables& tables_;
    const Sequence ui_;
    const Sequence execute_;
    ByName<BinaryExports> binaries_;
    ByName<const CustomActionRow*> actions_;
    ByName<const CustomActionRow*> moduleActions_;  // the custom actions that call keltinst.dll
    ByName<std::vector<const CustomActionRow*>> setters_;  // by the property they set
    ByName<std::int32_t> earliestRollback_;  // a rollback's DllEntry: the first such rollback that runs
    ByName<std::vector<const CustomActionRow*>> rollbacksCalling_;  // module rollbacks by DllEntry
    ByName<std::optional<std::int32_t>> restores_;                  // a Reset export: EarliestRestore
    std::set<std::wstring, std::less<>> hidden_;  // the entries of MsiHiddenProperties
    std::map<std::wstring, std::set<std::wstring>> names_;  // a condition: the names it reads
    std::set<std::wstring> upgradeProperties_;  // set by FindRelatedProducts for a version to remove
    std::set<std::wstring> engineProperties_;   // set by AppSearch only under Wine's engine
    // A value of the product key (lower case): the properties AppSearch sets from it.
    std::map<std::wstring, std::set<std::wstring>> foundBy_;
    std::map<std::pair<std::wstring, std::wstring>, Implication> implications_;
    CheckResult result_;
};

}  // namespace

std::span<const ModuleExport> ModuleExports() { return kExports; }

const ModuleExport* FindModuleExport(std::wstring_view name)
{
    for (const ModuleExport& entry : kExports) {
        if (entry.name == name)
            return &entry;
    }
    return nullptr;
}

bool IsModuleImage(std::string_view exportTableName)
{
    constexpr std::string_view kName = "keltinst.dll";
    if (exportTableName.size() != kName.size())
        return false;
    for (std::size_t i = 0; i < kName.size(); ++i) {
        char c = exportTableName[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != kName[i])
            return false;
    }
    return true;
}

CheckResult CheckPackage(const PackageTables& tables) { return Checker(tables).Run(); }

std::wstring FormatFinding(const Finding& finding)
{
    std::wstring code = std::to_wstring(finding.rule);
    code.insert(0, code.size() < 3 ? 3 - code.size() : 0, L'0');
    return std::wstring(finding.severity == Severity::Error ? L"error" : L"warning") + L" KELT" + code + L": " +
           finding.action + L": " + finding.text;
}

int CheckExitCode(const CheckResult& result, bool strict)
{
    for (const Finding& finding : result.findings) {
        if (finding.severity == Severity::Error || strict)
            return 1;
    }
    return 0;
}

std::vector<TypeFix> RollbackTypeFixes(const PackageTables& tables) { return CheckPackage(tables).fixes; }

std::wstring FormatTypeFix(const TypeFix& fix)
{
    return L"fixed KELT005: " + fix.action + L": type " + Number(fix.from) + L" -> " + Number(fix.to);
}

}  // namespace keltinst::core
