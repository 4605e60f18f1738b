// The checks after a step, one function a kind.
#pragma once

#include "scenario_state.h"

#include "core/scenario.h"

#include <string>

namespace keltconform {

// Runs the check after the step called title; false (with the failure in the
// state's outcome) when it does not hold.
bool RunCheck(ScenarioState& state, const keltinst::core::ScenarioCheck& check, const std::wstring& title);

}  // namespace keltconform
