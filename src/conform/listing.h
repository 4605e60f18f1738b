// --list: what each scenario is and what it touches, as lines to read or as
// JSON for a lab's own review of what a run may change.
#pragma once

#include "scenario_run.h"

#include <string>
#include <vector>

namespace keltconform {

void ListScenarios(const std::vector<KitScenario>& scenarios);

// One JSON document: the kit's version and folder, and per scenario its file,
// packages with their products, and the keys (with their views), values,
// folders, services and devices it saves and puts back or removes.
void ListScenariosJson(const std::wstring& kit, const std::vector<KitScenario>& scenarios);

}  // namespace keltconform
