// Every rule of the check in one table: its number, the level of its findings,
// the step of a product's life it protects, what it asks, and where its check is.
#include "core/package_rules/rules.h"

#include <algorithm>
#include <array>
#include <tuple>

namespace keltinst::core::rules {

namespace {

using enum Severity;

// Runs the whole check from one constant table that ties the description of each rule to its
// functions. Run goes through the table for each custom action that has a module binary, and then
// once for the package. Both passes write to one Context, and the first must be complete before
// the second, because the count of module actions it leaves decides whether the package rules run.
// Run then takes the result out of the Context and sorts it, so findings do not come out in the
// order the rules made them. RuleInfos gives the descriptions alone, without a check.
struct Rule {
    RuleInfo info;
    // A rule may fill both pointers, as 5 and 15 do: the two checks then share one number and one
    // description.
    ActionRule onAction;    // nullptr: none
    PackageRule onPackage;  // nullptr: none
};

// id, level, protects, summary; the check of each action; the check of the package
constexpr Rule kRules[] = {
    {{1, Error, L"every step", L"the DllEntry names a custom action of keltinst.dll"}, CheckDllEntry, nullptr},
    {{2, Error, L"every step", L"each export runs in the execution it needs, a deferred one inside the script"},
     CheckExecution, nullptr},
    {{3, Error, L"every step the action runs on", L"a deferred action's data is set before it, wherever it runs"},
     CheckDataSet, nullptr},
    {{4, Error, L"every step the action runs on", L"the data fits what the action parses"}, CheckDataForm, nullptr},
    {{5, Error, L"the install that succeeds, and the one that fails",
      L"a rollback action has its rollback bits, stands before what it undoes and calls its inverse"},
     CheckRollbackAction, CheckIncludeActions},
    {{6, Warning, L"the failed install", L"a change that has an inverse has a rollback action before it"},
     CheckRollbackNeeded, nullptr},
    {{7, Warning, L"the major upgrade", L"a removal does not run in a major upgrade's removal of the old product"},
     CheckUpgradeRemoval, nullptr},
    {{8, Error, L"the first install and the upgrade on an unsupported Windows",
      L"the version check runs before the launch conditions that read its result"},
     nullptr, CheckLaunchConditions},
    {{9, Error, L"every step that runs a secret's action",
      L"a secret's action and the properties of its data are in MsiHiddenProperties"},
     CheckSecret, nullptr},
    {{10, Warning, L"the step that meets the outcome",
      L"an action whose result code can be an outcome is declared Return=\"ignore\""},
     CheckOutcome, nullptr},
    {{11, Warning, L"every step", L"no action of the module, or of its data, stands at a number that never runs"},
     nullptr, CheckNumbers},
    {{12, Warning, L"the failed major upgrade",
      L"a first install's change and its rollback do not run in a major upgrade"},
     CheckFirstInstall, nullptr},
    {{13, Warning, L"the failed upgrade or repair",
      L"a rollback that deletes settings runs only where none of them was there before"},
     CheckSettingsRollback, nullptr},
    {{14, Warning, L"the failed install or upgrade", L"a Reset's rollback gives the value it overwrote back"},
     CheckReset, nullptr},
    {{15, Warning, L"every step on Windows", L"the engine property belongs to the steps that answer Wine alone"},
     CheckEngine, CheckWineSteps},
    {{16, Warning, L"the major upgrade, and the removal of one of two products",
      L"a removal, its rollback and its data run under the guard of the component that carries what it undoes"},
     CheckComponentGuard, nullptr},
    {{17, Warning, L"the step the condition was written for",
      L"a condition compares no component or feature key as a property that nothing sets"},
     nullptr, CheckLostPrefix},
};

// A span of RuleInfo needs its elements side by side, but in kRules the function pointers lie
// between them. The infos are therefore copied at compile time, in table order, into an array
// whose size follows the table.
constexpr auto kRuleInfos = [] {
    std::array<RuleInfo, std::size(kRules)> infos{};
    for (std::size_t i = 0; i < std::size(kRules); ++i)
        infos[i] = kRules[i].info;
    return infos;
}();

}  // namespace

std::span<const RuleInfo> RuleInfos() { return kRuleInfos; }

CheckResult Run(const PackageTables& tables)
{
    Context context(tables);
    for (const CustomActionRow& row : tables.customActions) {
        // A row without such a binary is neither checked nor counted; if no row has one, no rule
        // runs at all.
        const BinaryExports* binary = context.BinaryOf(row);
        if (binary == nullptr)
            continue;
        context.CountModuleAction();
        // The last two members can be null: the table may lack the export, and the execute
        // sequence may lack the action. CheckReset and others test scheduled themselves.
        const ModuleAction action{row, *binary, FindModuleExport(row.target), context.execute.Scheduled(row.action)};
        // Only an action the installer can call is looked at further: KELT001 says why not.
        const bool callable = IsCallable(action);
        for (const Rule& rule : kRules) {
            // The first rule is told apart by its function, not by its number, so it still runs on
            // an action that stops all the others.
            if (rule.onAction != nullptr && (callable || rule.onAction == CheckDllEntry))
                rule.onAction(context, action);
        }
    }
    // CheckLostPrefix, for one, looks at the conditions of all actions, and would otherwise report
    // on a package that does not use the module.
    if (context.ModuleActionsCounted() > 0) {
        for (const Rule& rule : kRules) {
            if (rule.onPackage != nullptr)
                rule.onPackage(context);
        }
    }
    CheckResult result = context.TakeResult();
    // The corrections in the order of the CustomAction table (one for an action
    // at most): each by the number of its row, found before the sort.
    ByName<std::size_t> order;
    for (std::size_t i = 0; i < tables.customActions.size(); ++i)
        order.emplace(tables.customActions[i].action, i);
    std::vector<std::pair<std::size_t, TypeFix>> numbered;
    numbered.reserve(result.fixes.size());
    for (TypeFix& fix : result.fixes) {
        // The lookup reads fix.action, so it has to come before the move below, which may leave
        // that name empty.
        const auto row = order.find(fix.action);
        // A fix for a name not in the table goes last: with three distinct names the rows are 0 to
        // 2, and it gets 3.
        numbered.emplace_back(row == order.end() ? order.size() : row->second, std::move(fix));
    }
    // Compares the row numbers alone, so a TypeFix needs no order of its own.
    std::sort(numbered.begin(), numbered.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    // The old elements have been moved from; they are dropped before the fixes return in their new
    // order.
    result.fixes.clear();
    for (auto& [row, fix] : numbered)
        result.fixes.push_back(std::move(fix));
    // The rule number decides first, so rule 12 on action B comes before rule 13 on action A. The
    // text comes last, which keeps the order steady when one rule reports the same action twice.
    std::sort(result.findings.begin(), result.findings.end(), [](const Finding& a, const Finding& b) {
        return std::tie(a.rule, a.action, a.severity, a.text) < std::tie(b.rule, b.action, b.severity, b.text);
    });
    return result;
}

}  // namespace keltinst::core::rules
