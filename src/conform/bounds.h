// The kit's bounds on a scenario's values, as this machine has them: the
// ${...} names of a run, the properties the kit declares for its packages
// (packages\properties.txt).
#pragma once

#include "options.h"
#include "scenario_run.h"

#include "core/scenario_bounds.h"

#include <string>
#include <vector>

namespace keltconform {

inline constexpr const wchar_t* kPropertyDeclarations = L"packages\\properties.txt";

// The ${...} names of a scenario's run that are known before it starts.
std::vector<keltinst::core::ScenarioVariable> ScenarioVariables(const Options& options, const std::wstring& name);

// The bounds of a scenario when its file is read: the names of its run, with
// stand-ins of their form for the server's port and the packages' MD5.
keltinst::core::ScenarioBounds ReadingBounds(const Options& options, const KitScenario& kit);
// The bounds of a step right before it runs, with the names as they are then.
keltinst::core::ScenarioBounds RunningBounds(const std::vector<keltinst::core::ScenarioVariable>& vars,
                                             const KitScenario& kit);

// The first statement of the scenario that changes a folder or file with a
// link (a reparse point) above it on this machine, as the scenario is read:
// false with its line and the link.
bool NoLinkAbove(const KitScenario& kit, const keltinst::core::ScenarioBounds& bounds,
                 keltinst::core::ScenarioError& error);

}  // namespace keltconform
