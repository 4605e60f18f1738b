// What a run reports: a line per scenario on the console, a summary, and the
// JUnit file with a testcase per scenario.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace keltconform {

struct Outcome {
    std::wstring name;
    enum class Result { Passed, Failed, Skipped } result = Result::Passed;
    ULONGLONG milliseconds = 0;
    std::wstring step;  // the failed step, as "step K (kind args)"
    std::wstring check;
    std::wstring expected;
    std::wstring seen;
    std::wstring log;
    std::vector<std::wstring> skips;
    std::vector<std::wstring> windowsOnly;  // steps of proofs this engine cannot give, with the fact
    bool journalKept = false;  // something could not be put back
};

// PASS, SKIP or FAIL with the scenario's time; a failure with what was
// expected, what was seen and the log kept for it.
void PrintOutcome(const Outcome& outcome);
// "N scenarios: P passed, F failed, S skipped (T s)"; the number failed.
std::size_t PrintSummary(const std::vector<Outcome>& outcomes, ULONGLONG milliseconds);

bool WriteJUnit(const std::wstring& path, const std::vector<Outcome>& outcomes, ULONGLONG milliseconds);

}  // namespace keltconform
