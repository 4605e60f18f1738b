// What a run reports: a line per scenario on the console, a summary, and the
// JUnit file with a testcase per scenario, a failure entry per failed check
// and the facts of the run as its properties.
#pragma once

#include "run_facts.h"

#include "core/report_text.h"

#include <windows.h>

#include <string>
#include <vector>

namespace keltconform {

struct Outcome : keltinst::core::ReportCase {
    bool journalKept = false;  // something could not be put back
};

// PASS, SKIP, FAIL or NOT RUN with the scenario's time; each failed check
// with what was expected, what was seen and the log kept for it; the steps
// skipped with their facts.
void PrintOutcome(const Outcome& outcome);
// "N scenarios: P passed, F failed, S skipped (T s)", and ", R not run" when
// the run stopped before some; the number failed and not run.
std::size_t PrintSummary(const std::vector<Outcome>& outcomes, ULONGLONG milliseconds);

bool WriteJUnit(const std::wstring& path, const RunFacts& facts, const std::vector<Outcome>& outcomes,
                ULONGLONG milliseconds);

}  // namespace keltconform
