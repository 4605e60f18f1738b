// The text forms of keltconform's reports: text made safe for XML and JSON,
// and the JUnit file of a run, bounded in size whatever the texts hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace keltinst::core {

// The longest text of a report field; a longer one is cut, marked " [cut]".
inline constexpr std::size_t kReportFieldMax = 4096;
// The failed checks kept per scenario; the rest are counted.
inline constexpr std::size_t kReportFailuresMax = 100;
// The failure entries of a whole report; past it the rest are counted.
inline constexpr std::size_t kReportSuiteFailuresMax = 2000;

// text with & < > " ' escaped and each character XML 1.0 does not allow (a
// control character other than tab, line feed and carriage return, a lone
// surrogate, U+FFFE, U+FFFF) as '?', cut after max characters. In an attribute
// (attribute true) tab, line feed and carriage return are escaped as well, as
// a reader would otherwise turn them into blanks.
std::wstring XmlText(std::wstring_view text, bool attribute = false, std::size_t max = kReportFieldMax);

// text as a JSON string, in its quotes: " \ and control characters escaped, a
// lone surrogate as U+FFFD.
std::wstring JsonString(std::wstring_view text);

struct ReportFailure {
    std::wstring step;  // "step K (kind args)", "set-up" or "clean-up"
    std::wstring check;
    std::wstring expected;
    std::wstring seen;
    std::wstring log;
};

struct ReportCase {
    std::wstring name;
    // Skipped: not one of its steps could run here. NotRun: the run stopped
    // before it (error says why).
    enum class Result { Passed, Failed, Skipped, NotRun } result = Result::Passed;
    std::uint64_t milliseconds = 0;
    std::vector<ReportFailure> failures;  // at most kReportFailuresMax
    std::size_t failuresNotKept = 0;
    std::vector<std::wstring> skips;  // each skipped step with its fact
    std::vector<std::wstring> windowsOnly;  // steps of proofs this engine cannot give, with the fact
    std::wstring error;

    // Adds a failed check; past the bound it is only counted.
    void AddFailure(ReportFailure failure);
};

struct ReportProperty {
    std::wstring name;
    std::wstring value;
};

struct ReportSuite {
    std::wstring name;
    std::wstring hostname;
    std::wstring timestamp;  // UTC, "YYYY-MM-DDTHH:MM:SS"
    std::uint64_t milliseconds = 0;
    std::vector<ReportProperty> properties;
    std::vector<ReportCase> cases;
};

// The JUnit form: a testsuite with its properties, a testcase per scenario; a
// failure entry per failed check, an error for a scenario that did not run, a
// skipped entry for one of which nothing could run, and in the testcase's
// system-out the skipped steps and those only Windows can prove.
std::wstring JUnitXml(const ReportSuite& suite);

// The scenarios of the suite with that result.
std::size_t CountCases(const ReportSuite& suite, ReportCase::Result result);

}  // namespace keltinst::core
