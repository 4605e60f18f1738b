#include "scenario_state.h"

#include "journal.h"
#include "machine.h"

#include <algorithm>

namespace keltconform {

bool ScenarioState::Fail(const std::wstring& step, const std::wstring& check, const std::wstring& expected,
                         const std::wstring& seen)
{
    outcome.result = Outcome::Result::Failed;
    outcome.AddFailure({step, check, expected, seen, log});
    return false;
}

bool ScenarioState::Expand(const std::wstring& text, std::wstring& out, const std::wstring& where)
{
    if (keltinst::core::ExpandScenarioText(text, vars, out))
        return true;
    return Fail(where, L"expand " + text, L"known ${...} names", L"an unknown name or an over-long text");
}

bool ScenarioState::ExpandAll(const std::vector<std::wstring>& texts, std::vector<std::wstring>& out,
                              const std::wstring& where)
{
    out.clear();
    for (const std::wstring& text : texts) {
        std::wstring expanded;
        if (!Expand(text, expanded, where))
            return false;
        out.push_back(std::move(expanded));
    }
    return true;
}

bool ScenarioState::Remember(const SavedItem& item, const std::wstring& where)
{
    saved.push_back(item);
    std::wstring problem;
    return WriteJournal(saved, problem) || Fail(where, L"journal", JournalPath() + L" written", problem);
}

void ScenarioState::SetVariable(const std::wstring& name, const std::wstring& value)
{
    vars.erase(std::remove_if(vars.begin(), vars.end(),
                              [&](const keltinst::core::ScenarioVariable& v) { return v.name == name; }),
               vars.end());
    vars.push_back({name, value});
}

void ScenarioState::StartStep(const std::wstring& logPath)
{
    log = logPath;
    dialogs.clear();
    logText_.clear();
    logRead_ = false;
}

void ScenarioState::StartChecks()
{
    checksStarted_ = GetTickCount64();
}

bool ScenarioState::Settling(int seconds) const
{
    return outcome.result != Outcome::Result::Failed &&
           GetTickCount64() - checksStarted_ < static_cast<ULONGLONG>(seconds) * 1000;
}

const std::wstring& ScenarioState::LogText()
{
    if (!logRead_) {
        logRead_ = true;
        if (!ReadTextFile(log, logText_))
            logText_.clear();
    }
    return logText_;
}

}  // namespace keltconform
