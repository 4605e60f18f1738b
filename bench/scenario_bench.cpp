// keltconform's readers of outside text over generated input, ordinary and
// hostile, of two sizes: the scenario parser (which stops at its capacities:
// a file over 256 KiB, too many steps, words or block lines, groups whose
// copies hold too much) and the installer log readers (action lines, the
// actions started, one action's block, the last logged property, and the
// search of a 64-line block that nearly matches at every line). For each
// case: the throughput, its ratio to a plain line-feed scan of the same text
// (the peer: no reader can do less), the ratio of the two sizes' throughputs
// (near 1 when the time is linear; far above 1 where the parser stops at a
// capacity, in constant time) and the peak memory of the process that read it,
// each case in a process of its own. The check of a parsed scenario against
// the kit's bounds (every path and property value expanded and checked) runs
// over a scenario at its capacities. The kit's journal reader, over journals
// of the log's sizes, whole, cut and of one line, follows. The kit's SHA256SUMS
// reader runs at its 1 MiB cap (the text's narrowing to bytes included), and
// the JUnit writer over failed checks of hostile text at the report's bounds.
#include "core/conform_journal.h"
#include "core/report_text.h"
#include "core/scenario.h"
#include "core/scenario_bounds.h"
#include "core/scenario_log.h"
#include "core/sha256_sums.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::wstring Repeat(const std::wstring& head, const std::wstring& line, std::size_t size)
{
    std::wstring text = head;
    while (text.size() + line.size() <= size)
        text += line;
    return text;
}

struct Case {
    const char* name;
    std::function<std::wstring(std::size_t)> make;
    std::function<std::size_t(const std::wstring&)> read;
};

std::size_t ParseScenarioText(const std::wstring& text)
{
    keltinst::core::Scenario scenario;
    keltinst::core::ScenarioError error;
    keltinst::core::ParseScenario(text, scenario, error);
    return scenario.steps.size() + error.line;
}

// The parse, then the bounds of what it read (a parse stopped at a capacity
// keeps the steps before it).
std::size_t CheckBounds(const std::wstring& text)
{
    keltinst::core::Scenario scenario;
    keltinst::core::ScenarioError error;
    keltinst::core::ParseScenario(text, scenario, error);
    keltinst::core::ScenarioBounds bounds;
    bounds.vars = {{L"Work", L"C:\\kit\\work\\bench"}, {L"Fixtures", L"C:\\kit\\fixtures"},
                   {L"ProgramFiles", L"C:\\Program Files"}, {L"Windows", L"C:\\windows"},
                   {L"System", L"C:\\windows\\system32"}};
    keltinst::core::ParsePropertyDeclarations(L"a.msi P path\n", bounds.declarations, error);
    keltinst::core::CheckScenarioBounds(scenario, bounds, error);
    return scenario.steps.size() + error.line;
}

std::size_t ReadLog(const std::wstring& text)
{
    const std::vector<std::wstring> lines = keltinst::core::InstallerActionLines(text);
    std::wstring value;
    keltinst::core::LastLoggedProperty(text, L"HASH_VALUE", value);
    return lines.size() + keltinst::core::InstallerActionBlock(text, L"MsiSetSQUID").size() + value.size() +
           keltinst::core::InstallerActionsStarted(text).size();
}

std::size_t ReadSums(const std::wstring& text)
{
    const std::string bytes(text.begin(), text.end());
    std::vector<keltinst::core::Sha256Sum> sums;
    keltinst::core::Sha256SumsError error;
    keltinst::core::ParseSha256Sums(bytes, sums, error);
    return sums.size() + error.line;
}

// Lines of distinct paths until the text has n characters.
std::wstring SumsLines(std::size_t n, std::size_t pathLength)
{
    std::wstring text;
    for (std::size_t i = 0;; ++i) {
        std::wstring number = std::to_wstring(i);
        const std::wstring line = std::wstring(64, L'a') + L"  fixtures/" +
                                  std::wstring(pathLength > number.size() ? pathLength - number.size() : 0, L'p') +
                                  number + L"\n";
        if (text.size() + line.size() > n)
            return text;
        text += line;
    }
}

// The text as the seen values of failed checks, each at the field's bound, in
// cases of the most failures a case keeps: the writer stops at the report's.
std::size_t WriteReport(const std::wstring& text)
{
    keltinst::core::ReportSuite suite;
    suite.name = L"keltconform";
    for (std::size_t at = 0; at < text.size();) {
        keltinst::core::ReportCase c;
        c.name = L"bench";
        c.result = keltinst::core::ReportCase::Result::Failed;
        for (std::size_t i = 0; i < keltinst::core::kReportFailuresMax && at < text.size(); ++i) {
            c.AddFailure({L"step 1", L"check", L"x", text.substr(at, keltinst::core::kReportFieldMax), L"log"});
            at += keltinst::core::kReportFieldMax;
        }
        suite.cases.push_back(std::move(c));
    }
    return keltinst::core::JUnitXml(suite).size();
}

std::size_t SearchBlock(const std::wstring& text)
{
    const std::vector<std::wstring> lines = keltinst::core::InstallerActionLines(text);
    std::vector<std::wstring> want(64, L"### MsiInstall ###");
    want.back() = L"### MsiInstall 0 ###";
    return static_cast<std::size_t>(keltinst::core::FindLogBlock(lines, want) + 1) + lines.size();
}

// Seconds for the best of three reads of the text, and the text's size.
double Measure(const Case& c, const std::wstring& text)
{
    double best = 1e30;
    std::size_t sink = 0;
    for (int run = 0; run < 3; ++run) {
        const auto start = Clock::now();
        sink += c.read(text);
        const std::chrono::duration<double> elapsed = Clock::now() - start;
        best = std::min(best, elapsed.count());
    }
    if (sink == static_cast<std::size_t>(-1))
        std::puts("");
    return best;
}

double ScanSeconds(const std::wstring& text)
{
    double best = 1e30;
    for (int run = 0; run < 3; ++run) {
        const auto start = Clock::now();
        volatile std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), L'\n'));
        (void)lines;
        const std::chrono::duration<double> elapsed = Clock::now() - start;
        best = std::min(best, elapsed.count());
    }
    return std::max(best, 1e-9);
}

void RunCase(const Case& c, std::size_t size)
{
    double rates[2] = {};
    double peer = 0;
    for (int i = 0; i < 2; ++i) {
        const std::wstring text = c.make(i == 0 ? size / 4 : size);
        const double seconds = std::max(Measure(c, text), 1e-9);
        rates[i] = static_cast<double>(text.size()) / seconds / (1024.0 * 1024.0);
        if (i == 1)
            peer = seconds / ScanSeconds(text);
    }
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%-28s %9.1f Mchar/s  %7.1f x scan  size ratio %.2f  peak %ld KiB\n", c.name, rates[1], peer,
                rates[1] / rates[0], usage.ru_maxrss);
}

// The journal reader: the same measures over UTF-8 text.
struct JournalCase {
    const char* name;
    std::function<std::string(std::size_t)> make;
};

std::string RepeatBytes(const std::string& head, const std::string& line, std::size_t size)
{
    std::string text = head;
    while (text.size() + line.size() <= size)
        text += line;
    return text;
}

void RunJournalCase(const JournalCase& c, std::size_t size)
{
    double rates[2] = {};
    double peer = 0;
    for (int i = 0; i < 2; ++i) {
        const std::string text = c.make(i == 0 ? size / 4 : size);
        double best = 1e30;
        double scan = 1e30;
        std::size_t sink = 0;
        for (int run = 0; run < 3; ++run) {
            std::vector<keltinst::core::JournalItem> items;
            std::size_t line = 0;
            std::wstring error;
            auto start = Clock::now();
            keltinst::core::ParseJournal(text, items, line, error);
            std::chrono::duration<double> elapsed = Clock::now() - start;
            best = std::min(best, elapsed.count());
            sink += items.size() + line;
            start = Clock::now();
            volatile std::size_t feeds = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
            (void)feeds;
            elapsed = Clock::now() - start;
            scan = std::min(scan, elapsed.count());
        }
        if (sink == static_cast<std::size_t>(-1))
            std::puts("");
        best = std::max(best, 1e-9);
        rates[i] = static_cast<double>(text.size()) / best / (1024.0 * 1024.0);
        if (i == 1)
            peer = best / std::max(scan, 1e-9);
    }
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%-28s %9.1f MB/s     %7.1f x scan  size ratio %.2f  peak %ld KiB\n", c.name, rates[1], peer,
                rates[1] / rates[0], usage.ru_maxrss);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 16;
    const std::size_t logSize = mib * 1024 * 1024;
    const std::size_t scenarioSize = keltinst::core::kScenarioMaxBytes;
    const std::vector<Case> cases = {
        {"scenario: checks", [](std::size_t n) {
             return Repeat(L"scenario bench\npackage a.msi\nstep install a.msi P=1\n",
                           L"  reg 64 \"HKLM\\SOFTWARE\\KeltConform\\A B\" Name sz \"a value with blanks\"\n", n);
         }, ParseScenarioText},
        {"scenario: comments", [](std::size_t n) {
             return Repeat(L"scenario bench\n", L"# " + std::wstring(200, L'#') + L"\n", n) + L"step wait 1\n";
         }, ParseScenarioText},
        {"scenario: quotes", [](std::size_t n) {
             return Repeat(L"scenario bench\nstep wait 1\n", L"no-line \"" + std::wstring(1000, L'"') + L"\"\n", n);
         }, ParseScenarioText},
        {"scenario: a group in every step", [](std::size_t n) {
             // Half the text a group of checks, the rest steps that each use it:
             // the copies stop at the cap on the checks' characters.
             std::wstring text = Repeat(L"scenario bench\ngroup g\n", L"no-line " + std::wstring(1000, L'x') + L"\n", n / 2);
             text += L"end-group\n";
             return Repeat(text, L"step wait 1\nuse g\n", n);
         }, ParseScenarioText},
        {"scenario: long block lines", [](std::size_t n) {
             return Repeat(L"scenario bench\nstep wait 1\nlog\n", std::wstring(2000, L'x') + L"\n", n);
         }, ParseScenarioText},
        {"scenario: bounds of every path", [](std::size_t n) {
             // 32 touched folders, and steps of 29 path properties each, with
             // checks of long paths: the most a scenario's bounds look at.
             std::wstring head = L"scenario bench\npackage a.msi\n";
             for (int i = 0; i < 32; ++i)
                 head += L"touch folder \"${ProgramFiles}\\Kelt " + std::wstring(200, L'f') + std::to_wstring(i) + L"\"\n";
             std::wstring step = L"step install a.msi";
             for (int i = 0; i < 29; ++i)
                 step += L" P=${Work}\\" + std::wstring(50, L'p');
             step += L"\n";
             for (int i = 0; i < 8; ++i)
                 step += L"  text \"${ProgramFiles}\\Kelt " + std::wstring(200, L'f') + L"31\\" + std::wstring(1500, L'x') + L"\" x\n";
             return Repeat(head, step, n);
         }, CheckBounds},
        {"sums: many files", [](std::size_t n) { return SumsLines(n, 8); }, ReadSums},
        {"sums: long paths", [](std::size_t n) { return SumsLines(n, keltinst::core::kSha256SumsMaxPath - 20); },
         ReadSums},
        {"junit: hostile failed checks", [](std::size_t n) {
             return Repeat(L"", L"<&\"\x01\xD800 seen", n);
         }, WriteReport},
        {"log: action lines", [logSize](std::size_t n) {
             (void)logSize;
             return Repeat(L"Action start 1:00:00: MsiSetSQUID.\r\n",
                           L"1: ### MsiSetSQUID result 0x00000000 ###(203) \r\nProperty(S): HASH_VALUE = abc\r\n", n);
         }, ReadLog},
        {"log: one line without end", [](std::size_t n) { return L"1: " + std::wstring(n, L'x'); }, ReadLog},
        {"log: near-matching block", [](std::size_t n) {
             return Repeat(L"", L"1: ### MsiInstall ###(203) \r\n", n);
         }, SearchBlock},
    };
    for (const Case& c : cases) {
        const std::string name = c.name;
        const std::size_t size = name.rfind("scenario", 0) == 0 ? scenarioSize
                                 : name.rfind("sums", 0) == 0   ? keltinst::core::kSha256SumsMaxBytes
                                                                : logSize;
        std::fflush(stdout);
        const pid_t child = fork();
        if (child == 0) {
            RunCase(c, size);
            std::fflush(stdout);
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
    }
    // Journals: a key's values, one long value, a journal cut before its end
    // line, and one line without a line feed; each is read to its end or to
    // the first bound it breaks (a checksum that does not match, the value
    // bytes or the values the kit saves), in one pass.
    const std::string value = "keyvalue\t00410042\t1\t" + std::string(64, 'a') + "\n";
    const std::vector<JournalCase> journals = {
        {"journal: a key's values", [&value](std::size_t n) {
             return RepeatBytes("keltconform journal 2\nkey\t64\t0041\tpresent\t0\nsubkey\t\n", value, n) +
                    "end\t1\t0\n";
         }},
        {"journal: one long value", [](std::size_t n) {
             return "keltconform journal 2\nvalue\t64\t0041\t0042\tpresent\t0\t3\t" + std::string(n & ~std::size_t{1}, 'a') +
                    "\nend\t2\t0\n";
         }},
        {"journal: cut", [](std::size_t n) {
             return RepeatBytes("keltconform journal 2\n", "service\t006b0065006c0074\n", n);
         }},
        {"journal: one line", [](std::size_t n) { return "keltconform journal 2\n" + std::string(n, 'x'); }},
    };
    for (const JournalCase& c : journals) {
        std::fflush(stdout);
        const pid_t child = fork();
        if (child == 0) {
            RunJournalCase(c, logSize);
            std::fflush(stdout);
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
    }
    return 0;
}
