/*
 * Turns finished outcomes into console text and a JUnit file. PrintOutcome writes up one scenario,
 * while PrintSummary and WriteJUnit take the full list once it is complete. Nothing is kept
 * between calls: totals are counted afresh from the outcomes, and the total time is passed in by
 * the caller.
 */
#include "report.h"

#include "console.h"
#include "machine.h"

namespace keltconform {

namespace {

using Result = Outcome::Result;

// A fact the run could not read is named so, not left empty.
std::wstring Known(const std::wstring& fact)
{
    return fact.empty() ? L"(unknown)" : fact;
}

std::size_t Count(const std::vector<Outcome>& outcomes, Result result)
{
    std::size_t count = 0;
    // The comparison adds 1 or 0, so an empty list gives 0.
    for (const Outcome& o : outcomes)
        count += o.result == result;
    return count;
}

void PrintFailure(const keltinst::core::ReportFailure& failure)
{
    Print(L"      expected: " + failure.expected);
    Print(L"      seen:     " + failure.seen);
    Print(L"      log:      " + failure.log);
}

}  // namespace

void PrintOutcome(const Outcome& outcome)
{
    const std::wstring time = L" (" + Seconds(outcome.milliseconds) + L" s)";
    // Only a pass uses this suffix. SKIP gives its reasons as its main text, and FAIL puts them on
    // a line of their own after the failed checks.
    const std::wstring skipped = outcome.skips.empty() ? L"" : L"; skipped: " + Join(outcome.skips, L"; ");
    switch (outcome.result) {
    case Result::Passed:
        Print(L"PASS  " + outcome.name + time + skipped);
        break;
    case Result::Skipped:
        Print(L"SKIP  " + outcome.name + time + L": " + Join(outcome.skips, L"; "));
        break;
    case Result::NotRun:
        Print(L"NOT RUN  " + outcome.name + L": " + outcome.error);
        break;
    case Result::Failed:
        // The first failure shares its line with the FAIL heading and the time; later ones start
        // with "and", so a scenario with three failed checks still has one FAIL line.
        for (std::size_t i = 0; i < outcome.failures.size(); ++i) {
            const keltinst::core::ReportFailure& f = outcome.failures[i];
            Print((i == 0 ? L"FAIL  " + outcome.name + time + L": " : std::wstring(L"      and ")) + f.step + L": " +
                  f.check);
            PrintFailure(f);
        }
        if (outcome.failuresNotKept > 0)
            Print(L"      and " + std::to_wstring(outcome.failuresNotKept) + L" more failed checks");
        if (!outcome.skips.empty())
            Print(L"      skipped: " + Join(outcome.skips, L"; "));
        break;
    }
}

std::size_t PrintSummary(const std::vector<Outcome>& outcomes, ULONGLONG milliseconds)
{
    const std::size_t failed = Count(outcomes, Result::Failed);
    const std::size_t skipped = Count(outcomes, Result::Skipped);
    const std::size_t notRun = Count(outcomes, Result::NotRun);
    Print(std::to_wstring(outcomes.size()) + L" scenarios: " + std::to_wstring(Count(outcomes, Result::Passed)) +
          L" passed, " + std::to_wstring(failed) + L" failed, " + std::to_wstring(skipped) + L" skipped" +
          (notRun > 0 ? L", " + std::to_wstring(notRun) + L" not run" : L"") + L" (" + Seconds(milliseconds) +
          L" s)");
    // Skips do not count here: 7 passed, 1 failed, 1 skipped and 1 not run return 2. Zero means
    // that nothing failed and nothing was left unrun.
    return failed + notRun;
}

bool WriteJUnit(const std::wstring& path, const RunFacts& facts, const std::vector<Outcome>& outcomes,
                ULONGLONG milliseconds)
{
    keltinst::core::ReportSuite suite;
    suite.name = L"keltconform";
    suite.hostname = facts.hostname;
    suite.timestamp = facts.timestamp;
    suite.milliseconds = milliseconds;
    // An empty module version is written as "(none)" because a module may have no version
    // resource, whereas the facts passed through Known should have had a value. ReadRunFacts
    // leaves kitFiles empty, so it reads "(unknown)" unless the caller fills it in.
    suite.properties = {
        {L"kit.version", facts.kitVersion},
        {L"kit.files", Known(facts.kitFiles)},
        {L"module.path", facts.modulePath},
        {L"module.sha256", Known(facts.moduleSha256)},
        {L"module.version", facts.moduleVersion.empty() ? L"(none)" : facts.moduleVersion},
        {L"engine", facts.engine},
        {L"engine.version", Known(facts.engineVersion)},
        {L"windows.build", Known(facts.windowsBuild)},
    };
    // Each Outcome goes in as its ReportCase part, so journalKept does not reach the file.
    suite.cases.assign(outcomes.begin(), outcomes.end());
    return WriteUtf8File(path, keltinst::core::JUnitXml(suite));
}

}  // namespace keltconform
