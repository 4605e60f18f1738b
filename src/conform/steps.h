// The steps a scenario runs, one function a kind.
#pragma once

#include "scenario_state.h"

#include "core/scenario.h"

#include <string>

namespace keltconform {

// The name of kelthost.exe's copy in a scenario's host folder. It holds two
// dots, so that its log file's name shows that the module cuts the program's
// name at its first dot: the log is kelthost.log (kHostLogName) beside it.
inline constexpr const wchar_t* kHostProgramName = L"kelthost.setup.exe";
inline constexpr const wchar_t* kHostLogName = L"kelthost.log";

// Runs the step; false (with the failure in the state's outcome) when it could
// not be done. An installer's or the host's exit code is the state's, for the
// checks after the step.
bool RunStep(ScenarioState& state, const keltinst::core::ScenarioStep& step, const std::wstring& title);

// Whether a host step calls a custom action (kelthost answers its property
// requests through a window), rather than a host entry point.
bool CallsCustomAction(const std::vector<std::wstring>& args);

// Whether a step expects a dialog of its own (the check "restart-prompt
// asked"), which needs a window as much as a custom action's property requests.
bool ExpectsDialog(const keltinst::core::ScenarioStep& step);

}  // namespace keltconform
