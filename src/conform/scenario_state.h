// What the steps and the checks of one scenario share while it runs: the
// options, the scenario's work folder and ${...} names, the log and the exit
// code of the step that ran last, the loopback server, and the outcome.
#pragma once

#include "dialogs.h"
#include "http_server.h"
#include "machine.h"
#include "options.h"
#include "report.h"

#include "core/scenario.h"
#include "core/scenario_log.h"

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace keltconform {

struct ScenarioState {
    ScenarioState(const Options& runOptions, const keltinst::core::Scenario& runScenario, keltinst::core::Engine runEngine)
        : options(runOptions), scenario(runScenario), engine(runEngine)
    {
    }

    // Adds the failure to the outcome, with the step's log; false.
    bool Fail(const std::wstring& step, const std::wstring& check, const std::wstring& expected,
              const std::wstring& seen);
    // ${...} replaced; a failure of where when a name is unknown.
    bool Expand(const std::wstring& text, std::wstring& out, const std::wstring& where);
    bool ExpandAll(const std::vector<std::wstring>& texts, std::vector<std::wstring>& out, const std::wstring& where);
    // Sets ${name}, replacing its value when it has one.
    void SetVariable(const std::wstring& name, const std::wstring& value);

    // Adds to what the journal holds and writes it again: false with the
    // failure of where when it cannot be written.
    bool Remember(const SavedItem& item, const std::wstring& where);

    // A new step, whose log (installer log or the host's log file) is at path;
    // the dialogs of the step before are forgotten.
    void StartStep(const std::wstring& logPath);
    // The text of the step's log, read once; empty when it cannot be read.
    const std::wstring& LogText();

    // The checks of a step begin (a "checks" step's go on with the step's before
    // it). What a step sets going (a service's start, the URL recorder's file)
    // is given its time once, counted from here, for all the checks of the
    // step: a module that never brings it costs that time once, not once a check.
    void StartChecks();
    // Whether a check may still wait for what the step set going: the time of
    // seconds since the checks began is not spent, and no check has failed. A
    // failed step's later checks report what is there at once: the scenario
    // ends with that step, and a module that does nothing would otherwise wait
    // out every such check.
    bool Settling(int seconds) const;

    const Options& options;
    const keltinst::core::Scenario& scenario;
    const keltinst::core::Engine engine;
    Outcome outcome;
    std::wstring work;  // ${Work}
    std::vector<keltinst::core::ScenarioVariable> vars;
    std::wstring log;
    unsigned exitCode = 0;
    // The host runs that the host log file holds, the last host step's last:
    // a "host" step's alone, a "host-again" step's after the earlier ones'.
    std::vector<keltinst::core::HostLogRun> hostRuns;
    // The dialogs the last host step's kelthost showed, each answered.
    std::vector<AnsweredDialog> dialogs;
    LoopbackServer server;
    // What the scenario may change, as it was before (the journal's items).
    std::vector<SavedItem> saved;

private:
    std::wstring logText_;
    bool logRead_ = false;
    ULONGLONG checksStarted_ = 0;
};

// The first count arguments of a step or a check by position, for naming them
// (const auto [view, key] = Arguments<2>(args)); the parser has checked that
// they are there, and one that is not is empty.
template <std::size_t count>
std::array<std::wstring, count> Arguments(const std::vector<std::wstring>& args)
{
    std::array<std::wstring, count> named;
    for (std::size_t i = 0; i < count && i < args.size(); ++i)
        named[i] = args[i];
    return named;
}

}  // namespace keltconform
