// The rules a package must keep when it calls keltinst.dll's custom actions,
// decided over plain copies of the package's tables: the module's own facts
// (which export changes the system, what data it parses, which result codes are
// outcomes) in one table, and the findings for one package.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace keltinst::core {

enum class ActionExecution {
    Deferred,   // changes the system: deferred, not impersonated, inside the script
    Immediate,  // reads or publishes properties: immediate
    HostEntry,  // a setup host's entry point: no custom action at all
};

enum class ActionData { None, OneField, TwoFields, WholeValue };

struct ModuleExport {
    std::wstring_view name;
    ActionExecution execution;
    ActionData data;
    std::wstring_view inverse;   // the export whose rollback action undoes it; empty: none
    std::wstring_view removes;   // what a removal action takes away; empty: not a removal
    std::uint32_t outcome;       // a result code that is an outcome, not a failure; 0: none
    std::wstring_view outcomeNote;
    bool secret;                 // its data is one of the secret settings
    std::wstring_view useInstead;  // for a host entry point: the custom action that does its work
};

std::span<const ModuleExport> ModuleExports();
const ModuleExport* FindModuleExport(std::wstring_view name);

// Whether a DLL's export table names it keltinst.dll (in any letter case).
bool IsModuleImage(std::string_view exportTableName);

struct CustomActionRow {
    std::wstring action;
    std::int32_t type = 0;
    std::wstring source;
    std::wstring target;
};

struct SequenceRow {
    std::wstring action;
    std::wstring condition;
    std::int32_t sequence = 0;
};

struct ModuleBinary {
    std::wstring name;                 // the Binary table's key
    std::vector<std::wstring> exports; // names its export table holds (a reader may keep only those called)
};

// A row of the Upgrade table: the property FindRelatedProducts sets, and its
// attributes (2: only detect, never remove).
struct UpgradeRow {
    std::wstring actionProperty;
    std::int32_t attributes = 0;
};

// A row of AppSearch: the property set from what a locator finds.
struct AppSearchRow {
    std::wstring property;
    std::wstring signature;
};

// A row of RegLocator: a registry value AppSearch reads (Root 2: HKLM; Type 2:
// the raw value, +16: in the 64-bit view).
struct RegLocatorRow {
    std::wstring signature;
    std::int32_t root = 0;
    std::wstring key;
    std::wstring name;
    std::int32_t type = 0;
};

// A row of the File table: the file's key and the component that installs it.
struct FileRow {
    std::wstring file;
    std::wstring component;
};

struct PackageTables {
    std::vector<CustomActionRow> customActions;
    std::vector<SequenceRow> executeSequence;  // InstallExecuteSequence, rows with a number
    std::vector<SequenceRow> uiSequence;       // InstallUISequence, rows with a number
    std::vector<std::wstring> launchConditions;
    std::optional<std::wstring> hiddenProperties;  // the MsiHiddenProperties property
    std::vector<ModuleBinary> moduleBinaries;      // Binary rows that hold keltinst.dll
    std::vector<UpgradeRow> upgrades;
    std::vector<AppSearchRow> appSearch;
    std::vector<RegLocatorRow> regLocators;
    std::vector<std::wstring> properties;   // the Property table's keys
    std::vector<std::wstring> directories;  // the Directory table's keys (each a property as well)
    std::vector<std::wstring> components;   // the Component table's keys
    std::vector<std::wstring> features;     // the Feature table's keys
    std::vector<FileRow> files;
};

enum class Severity { Error, Warning };

struct Finding {
    Severity severity;
    int rule;             // KELTnnn
    std::wstring action;  // the custom action (or standard action) it is about
    std::wstring text;    // what is wrong and what to do
};

// A custom action that keltinst.wxs declares to run inside the script
// (Execute="deferred", "rollback" or "commit"), read from the include when the
// check is built: its name, base type (CustomAction.Type & 0x3F), the execution
// bits it declares (0x400 deferred, +0x100 rollback, +0x200 commit, +0x800 not
// impersonated), its source (empty for a DLL action: any binary that holds the
// module) and its target.
struct IncludeAction {
    std::wstring_view action;
    std::int32_t baseType;
    std::int32_t execution;
    std::wstring_view source;
    std::wstring_view target;
};

std::span<const IncludeAction> IncludeActions();

// A custom action that the build wrote without the execution bits it needs (a
// rollback action of the module, by its name, or an action of keltinst.wxs,
// by the include's own declaration), the type that gives them (every other bit
// as it was), and the rule that reports it (KELT005, or KELT002 for a deferred
// action written as an immediate one).
struct TypeFix {
    std::wstring action;
    std::int32_t from = 0;
    std::int32_t to = 0;
    int rule = 5;
};

struct CheckResult {
    std::size_t moduleActions = 0;  // custom actions that call keltinst.dll
    std::vector<Finding> findings;  // in the order they are printed
    std::vector<TypeFix> fixes;     // the KELT005 corrections, in the CustomAction table's order
};

CheckResult CheckPackage(const PackageTables& tables);

// A rule of the check, as docs/actions.md lists it: its number (KELTnnn), the
// level of its findings (a rule of errors gives a warning where it cannot
// decide, as it says), the step of a product's life it protects, and what it asks.
struct RuleInfo {
    int id = 0;
    Severity level = Severity::Error;
    std::wstring_view protects;
    std::wstring_view summary;
};

// Every rule, in the order of their numbers.
std::span<const RuleInfo> PackageRules();

// "KELT007" for 7.
std::wstring RuleCode(int rule);

// "error KELT001: ACTION: text" or "warning KELT007: ACTION: text".
std::wstring FormatFinding(const Finding& finding);

// The exit code of the check: 1 for an error (or, when strict, a warning), else 0.
int CheckExitCode(const CheckResult& result, bool strict);

// The corrections a package needs, in the order of its CustomAction table.
std::vector<TypeFix> RollbackTypeFixes(const PackageTables& tables);

// "fixed KELT005: ACTION: type FROM -> TO".
std::wstring FormatTypeFix(const TypeFix& fix);

// The package's own custom actions (neither keltinst.wxs's nor the module's)
// that may be rollback or commit actions whose bits the build left out, which
// the built package cannot show: those named as a rollback (NAME.Rollback,
// NAME.Restore) without the bits, and, where the build left out the bits of the
// include's actions (buildLeftBitsOut), every one of a kind that can run in the
// script but runs immediate. In the order of the CustomAction table.
std::vector<std::wstring> UnattributedActions(const PackageTables& tables, bool buildLeftBitsOut);

// The note --fix prints about them, naming at most a few.
std::wstring FormatUnattributed(const std::vector<std::wstring>& actions);

}  // namespace keltinst::core
