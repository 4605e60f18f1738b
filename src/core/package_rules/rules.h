// The rules, one file each (kelt0NN_*.cpp), run by the registry in registry.cpp.
// A rule about one action looks at every custom action that calls keltinst.dll
// (KELT001) or only at those that call one of its custom actions (the others);
// a rule about the package looks at it once. A new rule is a file of its own,
// its check declared here and its row (number, level, the step it protects,
// what it asks) added to the registry and to the table in docs/actions.md.
#pragma once

#include "core/package_rules/context.h"

#include <span>

namespace keltinst::core::rules {

using ActionRule = void (*)(Context& context, const ModuleAction& action);
using PackageRule = void (*)(Context& context);

void CheckDllEntry(Context& context, const ModuleAction& action);         // KELT001
void CheckExecution(Context& context, const ModuleAction& action);        // KELT002
void CheckDataSet(Context& context, const ModuleAction& action);          // KELT003
void CheckDataForm(Context& context, const ModuleAction& action);         // KELT004
void CheckRollbackAction(Context& context, const ModuleAction& action);   // KELT005
void CheckIncludeActions(Context& context);                               // KELT005
void CheckRollbackNeeded(Context& context, const ModuleAction& action);   // KELT006
void CheckUpgradeRemoval(Context& context, const ModuleAction& action);   // KELT007
void CheckLaunchConditions(Context& context);                             // KELT008
void CheckSecret(Context& context, const ModuleAction& action);           // KELT009
void CheckOutcome(Context& context, const ModuleAction& action);          // KELT010
void CheckNumbers(Context& context);                                      // KELT011
void CheckFirstInstall(Context& context, const ModuleAction& action);     // KELT012
void CheckSettingsRollback(Context& context, const ModuleAction& action); // KELT013
void CheckReset(Context& context, const ModuleAction& action);            // KELT014
void CheckEngine(Context& context, const ModuleAction& action);           // KELT015
void CheckWineSteps(Context& context);                                    // KELT015
void CheckComponentGuard(Context& context, const ModuleAction& action);   // KELT016
void CheckLostPrefix(Context& context);                                   // KELT017

// The rules' metadata, in the order of their numbers.
std::span<const RuleInfo> RuleInfos();

// Every rule over the package, the findings in the order they are printed.
CheckResult Run(const PackageTables& tables);

// Whether an action is one of the module's custom actions that the rules after
// KELT001 look at: its DllEntry is an export of the binary and not a setup
// host's entry point.
bool IsCallable(const ModuleAction& action);

}  // namespace keltinst::core::rules
