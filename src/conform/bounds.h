// The kit's bounds on a scenario's values, as this machine has them: the
// ${...} names of a run, the properties the kit declares for its packages
// (packages\properties.txt), and the links on the way to a path.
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

// The first link (a reparse point: a junction, a symbolic link, a mount
// point) among the parts of path that exist, from its drive down; empty: none.
std::wstring LinkOnTheWay(const std::wstring& path);

}  // namespace keltconform
