// One package as the rules read it: its tables indexed once, the comparisons of
// conditions kept so that each pair is compared once, and the findings so far.
// Every lookup goes through these indexes, so that the check takes n log n time
// in the size of the tables.
#pragma once

#include "core/msi_condition.h"
#include "core/package_rules.h"
#include "core/package_rules/helpers.h"

#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace keltinst::core::rules {

// One sequence table, its rows found by action.
class Sequence {
public:
    Sequence(std::wstring_view tableName, const std::vector<SequenceRow>& tableRows);

    // The action's row where the action runs, in order or at the end; nullptr
    // where it is not in the table or its number never runs.
    const SequenceRow* Scheduled(std::wstring_view action) const;

    const SequenceRow* Row(std::wstring_view action) const;

    std::wstring_view name;
    const std::vector<SequenceRow>& rows;

private:
    ByName<const SequenceRow*> byAction_;
};

struct BinaryExports {
    const ModuleBinary* binary;
    std::set<std::wstring_view> exports;
};

// A custom action that calls keltinst.dll, as the rules about one action see it.
struct ModuleAction {
    const CustomActionRow& row;
    const BinaryExports& binary;
    const ModuleExport* entry;     // the export it calls; nullptr where the module has none of that name
    const SequenceRow* scheduled;  // its row in InstallExecuteSequence where it runs
};

class Context {
public:
    explicit Context(const PackageTables& tables);

    const PackageTables& tables;
    const Sequence ui;
    const Sequence execute;

    std::array<const Sequence*, 2> Sequences() const { return {&ui, &execute}; }

    // The module binary a custom action calls, or nullptr where it calls none.
    const BinaryExports* BinaryOf(const CustomActionRow& row) const;
    const CustomActionRow* Action(std::wstring_view name) const;
    const CustomActionRow* ModuleActionNamed(std::wstring_view name) const;
    const ByName<const CustomActionRow*>& ModuleActions() const { return moduleActions_; }

    // The property-setting actions (type 51) of a property.
    const std::vector<const CustomActionRow*>& DataSetters(std::wstring_view property) const;

    // The module's rollback actions (by their bits) that call an export.
    const std::vector<const CustomActionRow*>* RollbacksCalling(std::wstring_view target) const;
    // The first number at which such a rollback runs in InstallExecuteSequence.
    std::optional<std::int32_t> EarliestRollback(std::wstring_view target) const;

    bool Hidden(std::wstring_view property) const { return hidden_.contains(property); }
    // Set by FindRelatedProducts for a version to remove.
    const std::set<std::wstring>& UpgradeProperties() const { return upgradeProperties_; }
    // Set by AppSearch only under Wine's engine.
    const std::set<std::wstring>& EngineProperties() const { return engineProperties_; }
    // The properties AppSearch sets from a value of the product key; nullptr: none.
    const std::set<std::wstring>* FoundBy(std::wstring_view value) const;

    // The component that installs a file (by the File table's key); empty: none.
    std::wstring_view ComponentOfFile(std::wstring_view file) const;
    bool IsComponent(std::wstring_view name) const { return components_.contains(name); }
    bool IsFeature(std::wstring_view name) const { return features_.contains(name); }
    // Whether a table of the package sets the property: the Property table, a
    // property-setting action (type 51 or 35), AppSearch, the Upgrade table, or
    // the Directory table (each directory is a property).
    bool PropertySet(std::wstring_view name) const { return propertiesSet_.contains(name); }

    // The first time a rule reports an action: true; every later time: false.
    bool FirstReport(int rule, std::wstring_view action)
    {
        return reported_.emplace(rule, std::wstring(action)).second;
    }

    // Conditions recur across a package (every action of one step shares one):
    // each pair is compared once.
    Implication Implies(const std::wstring& premise, const std::wstring& conclusion);
    bool NeverHolds(const std::wstring& condition) { return Implies(condition, L"0") == Implication::Holds; }
    // The names a condition reads, each condition read once.
    const std::set<std::wstring>& NamesOf(const std::wstring& condition);

    // Whether the condition keeps the action from running where one of the
    // properties AppSearch sets from the product key's value is set.
    bool ExcludesFound(const std::wstring& condition, std::wstring_view value);

    // The component that installs a file a property is set to, once per
    // property (the rule about the component guard fills this).
    ByName<std::wstring_view> componentOfProperty;

    // The rollback that gives a Reset's old value back, once per Reset export
    // (the rule about it fills this).
    ByName<std::optional<std::int32_t>> restores;

    void Add(Severity severity, int rule, std::wstring_view action, std::wstring text);
    void AddFix(TypeFix fix) { result_.fixes.push_back(std::move(fix)); }
    void CountModuleAction() { ++result_.moduleActions; }
    std::size_t ModuleActionsCounted() const { return result_.moduleActions; }
    CheckResult TakeResult() { return std::move(result_); }

private:
    ByName<BinaryExports> binaries_;
    ByName<const CustomActionRow*> actions_;
    ByName<const CustomActionRow*> moduleActions_;  // the custom actions that call keltinst.dll
    ByName<std::vector<const CustomActionRow*>> setters_;  // by the property they set
    ByName<std::int32_t> earliestRollback_;  // a rollback's DllEntry: the first such rollback that runs
    ByName<std::vector<const CustomActionRow*>> rollbacksCalling_;  // module rollbacks by DllEntry
    std::set<std::wstring, std::less<>> hidden_;  // the entries of MsiHiddenProperties
    std::map<std::wstring, std::set<std::wstring>> names_;  // a condition: the names it reads
    std::set<std::wstring> upgradeProperties_;
    std::set<std::wstring> engineProperties_;
    // A value of the product key (lower case): the properties AppSearch sets from it.
    std::map<std::wstring, std::set<std::wstring>> foundBy_;
    std::map<std::pair<std::wstring, std::wstring>, Implication> implications_;
    ByName<std::wstring_view> componentOfFile_;
    std::set<std::wstring_view, std::less<>> components_;
    std::set<std::wstring_view, std::less<>> features_;
    std::set<std::wstring_view, std::less<>> propertiesSet_;
    std::set<std::pair<int, std::wstring>> reported_;
    CheckResult result_;
};

}  // namespace keltinst::core::rules
