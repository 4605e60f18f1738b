#include "core/scenario_log.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace keltinst::core {

namespace {

// Calls each(line) for every line of text, without its CR LF or LF.
template <typename Each>
void ForEachLine(std::wstring_view text, Each each)
{
    while (!text.empty()) {
        const std::size_t end = text.find(L'\n');
        std::wstring_view line = text.substr(0, end);
        // Without the npos case, npos + 1 would wrap to 0, nothing would be removed and the loop
        // would never end.
        text.remove_prefix(end == std::wstring_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == L'\r')
            line.remove_suffix(1);
        each(line);
    }
}

bool IsDigit(wchar_t c)
{
    return c >= L'0' && c <= L'9';
}

std::wstring ActionText(std::wstring_view line)
{
    // Callers test IsActionLine first, so the three characters are there to remove.
    line.remove_prefix(3);
    if (!line.empty() && line.back() == L' ')
        line.remove_suffix(1);
    return std::wstring(line);
}

bool IsActionLine(std::wstring_view line)
{
    return line.substr(0, 3) == L"1: ";
}

// The last-error suffix: "(", one or more digits, ")".
bool IsLastErrorSuffix(std::wstring_view rest)
{
    if (rest.size() < 3 || rest.front() != L'(' || rest.back() != L')')
        return false;
    for (std::size_t i = 1; i + 1 < rest.size(); ++i) {
        if (!IsDigit(rest[i]))
            return false;
    }
    return true;
}

// The action whose run the line starts, or nothing. The engine writes
// "Action start TIME: NAME." for every action it starts from a sequence;
// Windows Installer runs deferred and rollback actions later, from its script,
// and writes "... Executing op: ActionStart(Name=NAME,...)" for each of those.
std::wstring_view StartedAction(std::wstring_view line)
{
    if (line.substr(0, 13) == L"Action start ") {
        if (line.size() < 16 || line.back() != L'.')
            return {};
        line.remove_prefix(13);
        line.remove_suffix(1);
        // Colons inside the time have no blank after them, so the first ": " ends it: "10:15:30:
        // Foo" gives "Foo".
        const std::size_t colon = line.find(L": ");
        return colon == std::wstring_view::npos ? std::wstring_view() : line.substr(colon + 2);
    }
    static constexpr std::wstring_view kOp = L"Executing op: ActionStart(Name=";
    const std::size_t op = line.find(kOp);
    if (op == std::wstring_view::npos)
        return {};
    line.remove_prefix(op + kOp.size());
    // The name ends at the nearer of comma and parenthesis; when both are missing, min yields npos
    // and the rest of the line is taken.
    return line.substr(0, std::min(line.find(L','), line.find(L')')));
}

}  // namespace

std::vector<std::wstring> InstallerActionLines(std::wstring_view log)
{
    std::vector<std::wstring> lines;
    ForEachLine(log, [&](std::wstring_view line) {
        if (IsActionLine(line))
            lines.push_back(ActionText(line));
    });
    return lines;
}

std::vector<std::wstring> InstallerActionBlock(std::wstring_view log, std::wstring_view action)
{
    std::vector<std::wstring> lines;
    bool inside = false;
    ForEachLine(log, [&](std::wstring_view line) {
        const std::wstring_view started = StartedAction(line);
        if (!started.empty()) {
            // The start of another action closes the block even without an end line; a repeated
            // start of the same action keeps it open.
            inside = started == action;
            return;
        }
        // The name on the end line is not compared, so the end of a nested action closes the block
        // too.
        if (line.substr(0, 13) == L"Action ended ") {
            inside = false;
            return;
        }
        if (inside && IsActionLine(line))
            lines.push_back(ActionText(line));
    });
    return lines;
}

std::vector<std::wstring> InstallerActionsStarted(std::wstring_view log)
{
    std::vector<std::wstring> actions;
    ForEachLine(log, [&](std::wstring_view line) {
        const std::wstring_view started = StartedAction(line);
        if (!started.empty())
            actions.emplace_back(started);
    });
    return actions;
}

bool LastLoggedProperty(std::wstring_view log, std::wstring_view name, std::wstring& value)
{
    bool found = false;
    ForEachLine(log, [&](std::wstring_view line) {
        // The length test guards substr(10, 3), which throws on a line shorter than 10; a match
        // proves the 13 characters removed below.
        if (line.substr(0, 9) != L"Property(" || line.size() < 12 || line.substr(10, 3) != L"): ")
            return;
        if (line[9] != L'S' && line[9] != L'C')
            return;
        line.remove_prefix(13);
        // Demanding " = " right after the name keeps PATH from matching a line for PATHEXT. Later
        // matches overwrite value; it stays untouched when there is none.
        if (line.size() < name.size() + 3 || line.substr(0, name.size()) != name ||
            line.substr(name.size(), 3) != L" = ")
            return;
        value = std::wstring(line.substr(name.size() + 3));
        found = true;
    });
    return found;
}

bool LogLineMatches(std::wstring_view have, std::wstring_view want)
{
    if (have == want)
        return true;
    return have.size() > want.size() && have.substr(0, want.size()) == want &&
           IsLastErrorSuffix(have.substr(want.size()));
}

long FindLogBlock(const std::vector<std::wstring>& have, const std::vector<std::wstring>& want)
{
    if (want.empty())
        return 0;
    // Adding to i, rather than subtracting the sizes, avoids unsigned wraparound when want is
    // longer than have.
    for (std::size_t i = 0; i + want.size() <= have.size(); ++i) {
        std::size_t j = 0;
        while (j < want.size() && LogLineMatches(have[i + j], want[j]))
            ++j;
        if (j == want.size())
            return static_cast<long>(i);
    }
    return -1;
}

bool LogLineLike(std::wstring_view line, std::wstring_view pattern)
{
    std::size_t at = 0;
    while (!pattern.empty()) {
        if (pattern.substr(0, 3) == L"{n}") {
            const std::size_t start = at;
            // Takes the whole run of digits without backtracking, so a pattern such as "{n}5"
            // matches no line.
            while (at < line.size() && IsDigit(line[at]))
                ++at;
            if (at == start)
                return false;
            pattern.remove_prefix(3);
            continue;
        }
        if (at == line.size() || line[at] != pattern.front())
            return false;
        ++at;
        pattern.remove_prefix(1);
    }
    return at == line.size() || IsLastErrorSuffix(line.substr(at));
}

namespace {

bool IsLowerHexDigit(wchar_t c)
{
    return IsDigit(c) || (c >= L'a' && c <= L'f');
}

bool AllOf(std::wstring_view text, bool (*is)(wchar_t))
{
    return std::all_of(text.begin(), text.end(), is);
}

unsigned TwoDigits(std::wstring_view text, std::size_t at)
{
    return static_cast<unsigned>(text[at] - L'0') * 10 + static_cast<unsigned>(text[at + 1] - L'0');
}

// "YYYYMMDDhhmmss" as GetLocalTime's fields give it.
bool IsCalendarTime(std::wstring_view time)
{
    if (time.size() != 14 || !AllOf(time, IsDigit) || time.substr(0, 4) < L"1601")
        return false;
    const unsigned month = TwoDigits(time, 4);
    const unsigned day = TwoDigits(time, 6);
    return month >= 1 && month <= 12 && day >= 1 && day <= 31 && TwoDigits(time, 8) < 24 &&
           TwoDigits(time, 10) < 60 && TwoDigits(time, 12) < 60;
}

// A number as "%d" or "%llu" writes it: digits, no zero before others, and
// at most what 64 bits hold; its value in number.
bool PlainDecimal(std::wstring_view text, std::uint64_t& number)
{
    if (text.empty() || text.size() > 20 || !AllOf(text, IsDigit) || (text.size() > 1 && text[0] == L'0'))
        return false;
    number = 0;
    for (const wchar_t c : text) {
        const auto digit = static_cast<std::uint64_t>(c - L'0');
        if (number > (UINT64_MAX - digit) / 10)
            return false;
        number = number * 10 + digit;
    }
    return true;
}

struct HostLogLine {
    std::wstring_view time;
    std::wstring_view thread;
    bool tagged = false;
    std::wstring_view message;
};

// "[time] [thread]", a source tag or none, and nothing or " message": the
// problem with the line, empty when it has this form.
std::wstring SplitHostLogLine(std::wstring_view line, HostLogLine& parts)
{
    constexpr std::size_t kTimeDigits = 14;
    if (line.size() < kTimeDigits + 4 || line[0] != L'[' || line[kTimeDigits + 1] != L']' ||
        line[kTimeDigits + 2] != L' ' || line[kTimeDigits + 3] != L'[')
        return L"does not start with its time and thread \"[YYYYMMDDhhmmss] [tttt]\"";
    parts.time = line.substr(1, kTimeDigits);
    if (!IsCalendarTime(parts.time))
        return L"does not start with its time and thread: \"" + std::wstring(parts.time) +
               L"\" is no time YYYYMMDDhhmmss";
    const std::size_t open = kTimeDigits + 4;
    const std::size_t close = line.find(L']', open);
    if (close == std::wstring_view::npos)
        return L"does not start with its time and thread: no \"]\" after the thread";
    parts.thread = line.substr(open, close - open);
    if (parts.thread.size() < 4 || parts.thread.size() > 8 || !AllOf(parts.thread, IsLowerHexDigit) ||
        (parts.thread.size() > 4 && parts.thread[0] == L'0'))
        return L"names its thread \"" + std::wstring(parts.thread) +
               L"\": not in lower-case hex of at least four digits, without zeros before more";
    std::wstring_view rest = line.substr(close + 1);
    parts.tagged = false;
    if (!rest.empty() && rest[0] == L'.') {
        for (const std::wstring_view source : {std::wstring_view(L".\\installer("),
                                               std::wstring_view(L".\\InstallFunctions(")}) {
            if (rest.substr(0, source.size()) != source)
                continue;
            const std::size_t end = rest.find(L')', source.size());
            std::uint64_t number = 0;
            if (end != std::wstring_view::npos &&
                PlainDecimal(rest.substr(source.size(), end - source.size()), number) && number <= INT32_MAX) {
                parts.tagged = true;
                rest.remove_prefix(end + 1);
            }
            break;
        }
        if (!parts.tagged)
            return L"has a source tag other than .\\installer(N) and .\\InstallFunctions(N)";
    }
    parts.message = {};
    if (rest.empty())
        return {};
    if (rest[0] != L' ' || rest.size() == 1)
        return L"does not have one blank and its message after its thread or source tag";
    parts.message = rest.substr(1);
    return {};
}

// The header's lines after the program's path and version line: each item's
// name and the number of bytes.
constexpr std::wstring_view kMemoryLines[] = {L"physical memory: ", L"physical memory available: ",
                                              L"virtual memory: ", L"virtual memory available: "};

std::wstring HeaderProblem(const std::vector<std::wstring>& header, const HostLogRun& run)
{
    std::vector<std::wstring> named{run.programPath};
    if (!run.versionLine.empty())
        named.push_back(run.versionLine);
    const std::size_t lines = named.size() + std::size(kMemoryLines);
    if (header.size() != lines)
        return L"its header (the lines without source tag at its start) has " + std::to_wstring(header.size()) +
               L" lines, not " + std::to_wstring(lines);
    for (std::size_t i = 0; i < named.size(); ++i) {
        if (header[i] != named[i])
            return L"header line " + std::to_wstring(i + 1) + L" is \"" + header[i] + L"\", not \"" + named[i] + L"\"";
    }
    std::uint64_t bytes[std::size(kMemoryLines)] = {};
    for (std::size_t i = 0; i < std::size(kMemoryLines); ++i) {
        const std::wstring& line = header[named.size() + i];
        if (line.compare(0, kMemoryLines[i].size(), kMemoryLines[i]) != 0 ||
            !PlainDecimal(std::wstring_view(line).substr(kMemoryLines[i].size()), bytes[i]))
            return L"header line " + std::to_wstring(named.size() + i + 1) + L" is \"" + line + L"\", not \"" +
                   std::wstring(kMemoryLines[i]) + L"\" and a number of bytes";
    }
    const std::uint64_t totals[] = {0, 0, run.virtualMemory, 0};
    for (std::size_t i = 0; i < std::size(kMemoryLines); ++i) {
        if (totals[i] != 0 && bytes[i] != totals[i])
            return L"header line " + std::to_wstring(named.size() + i + 1) + L" gives " + std::to_wstring(bytes[i]) +
                   L" bytes, not the " + std::to_wstring(totals[i]) + L" there are";
    }
    if (bytes[1] > bytes[0] || bytes[3] > bytes[2])
        return L"its header gives more memory available than there is";
    return {};
}

}  // namespace

std::wstring HostLogFormProblem(std::string_view bytes, const HostLogRun& run)
{
    return HostLogFormProblem(bytes, std::span<const HostLogRun>(&run, 1));
}

std::wstring HostLogFormProblem(std::string_view bytes, std::span<const HostLogRun> runs)
{
    if (runs.empty())
        return L"no host run to compare it with";
    std::size_t current = 0;  // the run whose lines come now
    // A header's problem, naming the run where the file holds more than one.
    auto headerProblem = [&](const std::vector<std::wstring>& header) -> std::wstring {
        if (runs[current].programPath.empty())
            return {};
        std::wstring problem = HeaderProblem(header, runs[current]);
        if (!problem.empty() && runs.size() > 1)
            problem = L"host run " + std::to_wstring(current + 1) + L": " + problem;
        return problem;
    };
    if (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != 0xFF || static_cast<unsigned char>(bytes[1]) != 0xFE)
        return L"no UTF-16LE byte-order mark (FF FE) at its start";
    if (bytes.size() % 2 != 0)
        return L"an odd number of bytes: not UTF-16";
    std::wstring line;
    std::size_t number = 0;
    bool tagSeen = false;
    std::vector<std::wstring> header;
    for (std::size_t at = 2; at < bytes.size(); at += 2) {
        const auto c = static_cast<wchar_t>(static_cast<unsigned char>(bytes[at]) |
                                            (static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 1])) << 8));
        if (c == L'\n')
            return L"line " + std::to_wstring(number + 1) + L" ends with LF alone, not CR LF";
        if (c == 0xFEFF)
            return L"line " + std::to_wstring(number + 1) + L" holds a second byte-order mark";
        if (c != L'\r') {
            line.push_back(c);
            continue;
        }
        if (at + 3 >= bytes.size() || bytes[at + 2] != '\n' || bytes[at + 3] != '\0')
            return L"line " + std::to_wstring(number + 1) + L" ends with CR alone, not CR LF";
        at += 2;
        ++number;
        const std::wstring where = L"line " + std::to_wstring(number) + L" ";
        HostLogLine parts;
        const std::wstring problem = SplitHostLogLine(line, parts);
        if (!problem.empty())
            return where + problem;
        // A line without tag after tagged ones starts the next run's header.
        if (!parts.tagged && tagSeen && current + 1 < runs.size()) {
            if (std::wstring headerFault = headerProblem(header); !headerFault.empty())
                return headerFault;
            ++current;
            header.clear();
            tagSeen = false;
        }
        const HostLogRun& run = runs[current];
        if (run.threadId != 0) {
            std::uint32_t thread = 0;
            for (const wchar_t digit : parts.thread)
                thread = thread * 16 + static_cast<std::uint32_t>(IsDigit(digit) ? digit - L'0' : digit - L'a' + 10);
            if (thread != run.threadId)
                return where + L"names the thread " + std::wstring(parts.thread) +
                       L", not the host's thread that called the module";
        }
        if ((!run.earliest.empty() && parts.time < run.earliest) || (!run.latest.empty() && parts.time > run.latest))
            return where + L"has the time " + std::wstring(parts.time) + L", not one from " + run.earliest +
                   L" to " + run.latest + L" when the host ran";
        if (parts.tagged) {
            tagSeen = true;
        } else if (tagSeen) {
            return where + L"has no source tag, as only the header at the start of a host run's lines has";
        } else if (header.size() < 64) {
            header.emplace_back(parts.message);
        }
        line.clear();
    }
    if (!line.empty())
        return L"its last line is not ended by CR LF";
    if (current + 1 < runs.size())
        return L"it holds the lines of " + std::to_wstring(current + 1) + L" host runs, not of " +
               std::to_wstring(runs.size());
    return headerProblem(header);
}

}  // namespace keltinst::core
