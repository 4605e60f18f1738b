#include "checks.h"

#include "console.h"
#include "installer.h"
#include "machine.h"

#include "core/http_request.h"
#include "core/scenario_log.h"

#include <algorithm>
#include <span>
#include <string>
#include <vector>

namespace keltconform {

namespace {

using keltinst::core::ScenarioCheck;

// A check as its function gets it: its arguments and block lines with ${...}
// replaced, and how the report names it.
struct CheckCall {
    const ScenarioCheck& check;
    const std::vector<std::wstring>& args;
    const std::vector<std::wstring>& lines;
    const std::wstring& title;  // the step's
    const std::wstring& what;   // the check with its line
};

bool Expect(ScenarioState& state, const CheckCall& call, const std::wstring& expected, const std::wstring& seen)
{
    return seen == expected || state.Fail(call.title, call.what, expected, seen);
}

std::wstring Listed(const std::vector<std::wstring>& names)
{
    return names.empty() ? L"(none)" : Join(names, L" | ");
}

// Names as the file system and the registry compare them: without regard to
// case, in order.
std::vector<std::wstring> FoldedSorted(const std::vector<std::wstring>& names)
{
    std::vector<std::wstring> folded;
    for (std::wstring name : names) {
        if (!name.empty())
            CharUpperBuffW(name.data(), static_cast<DWORD>(name.size()));
        folded.push_back(std::move(name));
    }
    std::sort(folded.begin(), folded.end());
    return folded;
}

// Exactly these names, in any order and letter case; none listed: nothing
// there (or no key, no folder at all).
bool SameNames(ScenarioState& state, const CheckCall& call, const std::vector<std::wstring>& want, bool read,
               const std::vector<std::wstring>& have)
{
    if (!read)
        return state.Fail(call.title, call.what, Listed(want), L"cannot be read to its end");
    return FoldedSorted(want) == FoldedSorted(have) || state.Fail(call.title, call.what, Listed(want), Listed(have));
}

// A line of the module's own log file beside the host after its header
// ("[time] [thread].\\Tag(line) message"): its source tag without the line
// number, and its message.
struct HostLogLine {
    std::wstring tag;
    std::wstring message;
};

// The lines after the header, which have no tag; the file's form is checked
// before.
std::vector<HostLogLine> HostLogLines(const std::wstring& text)
{
    std::vector<HostLogLine> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find(L'\n', start);
        std::wstring line = text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
        start = end == std::wstring::npos ? text.size() : end + 1;
        if (!line.empty() && line.back() == L'\r')
            line.pop_back();
        const std::size_t tag = line.find(L"].\\");
        if (tag == std::wstring::npos)
            continue;
        const std::size_t open = line.find(L'(', tag);
        const std::size_t close = line.find(L')', tag);
        if (open == std::wstring::npos || close == std::wstring::npos)
            continue;
        lines.push_back({line.substr(tag + 1, open - tag - 1),
                         close + 1 >= line.size() ? std::wstring() : line.substr(close + 2)});
    }
    return lines;
}

// A block line against a log line: its message, and its tag when the block
// line names one first (".\\InstallFunctions ### Install ###").
bool HostLogLineMatches(const HostLogLine& have, const std::wstring& want)
{
    if (want.rfind(L".\\", 0) == 0) {
        const std::size_t blank = want.find(L' ');
        const std::wstring tag = want.substr(0, blank);
        const std::wstring message = blank == std::wstring::npos ? std::wstring() : want.substr(blank + 1);
        return have.tag == tag && keltinst::core::LogLineMatches(have.message, message);
    }
    return keltinst::core::LogLineMatches(have.message, want);
}

// What the log holds where the block's first line is, or its last lines:
// what a reader of the report needs to see the difference.
std::wstring Nearest(const std::vector<std::wstring>& have, const std::vector<std::wstring>& want)
{
    if (have.empty())
        return L"(no lines in the log)";
    std::size_t at = have.size() > want.size() ? have.size() - want.size() : 0;
    for (std::size_t i = 0; i < have.size() && !want.empty(); ++i) {
        if (keltinst::core::LogLineMatches(have[i], want[0])) {
            at = i;
            break;
        }
    }
    std::vector<std::wstring> shown(have.begin() + static_cast<std::ptrdiff_t>(at),
                                    have.begin() + static_cast<std::ptrdiff_t>(
                                                       std::min(have.size(), at + std::max<std::size_t>(want.size(), 1))));
    return Join(shown, L" | ");
}

bool ExitCode(ScenarioState& state, const CheckCall& call)
{
    const std::wstring seen = std::to_wstring(state.exitCode);
    return std::find(call.args.begin(), call.args.end(), seen) != call.args.end() ||
           state.Fail(call.title, call.what, Join(call.args, L" or "), seen);
}

bool Property(ScenarioState& state, const CheckCall& call)
{
    const auto [name, expected] = Arguments<2>(call.args);
    // The engine logs no property that is empty.
    std::wstring value;
    const bool logged = keltinst::core::LastLoggedProperty(state.LogText(), name, value);
    return value == expected || state.Fail(call.title, call.what, expected, logged ? value : L"(empty: not logged)");
}

bool PropertyCode(ScenarioState& state, const CheckCall& call)
{
    const auto [name, product] = Arguments<2>(call.args);
    std::wstring value;
    const bool logged = keltinst::core::LastLoggedProperty(state.LogText(), name, value);
    const std::vector<std::wstring> codes = RegisteredProductCodes(product);
    if (codes.size() != 1)
        return state.Fail(call.title, call.what, L"one product " + product + L" registered",
                          std::to_wstring(codes.size()) + L" registered");
    return value == codes[0] || state.Fail(call.title, call.what, codes[0], logged ? value : L"(empty: not logged)");
}

bool Action(ScenarioState& state, const CheckCall& call)
{
    const auto [name, expected] = Arguments<2>(call.args);
    const std::vector<std::wstring> started = keltinst::core::InstallerActionsStarted(state.LogText());
    const bool ran = std::find(started.begin(), started.end(), name) != started.end();
    return Expect(state, call, expected, ran ? L"started" : L"not-started");
}

bool LastAction(ScenarioState& state, const CheckCall& call)
{
    const auto [name] = Arguments<1>(call.args);
    const std::vector<std::wstring> started = keltinst::core::InstallerActionsStarted(state.LogText());
    return (!started.empty() && started.back() == name) ||
           state.Fail(call.title, call.what, name, started.empty() ? L"(no action started)" : started.back());
}

bool RegistryValue(ScenarioState& state, const CheckCall& call)
{
    const auto [view, key, name, type, text] = Arguments<5>(call.args);
    RegistryData data;
    if (!ReadValue(view, key, name, data))
        return state.Fail(call.title, call.what, type, L"unreadable");
    std::wstring expected = L"absent";
    if (type != L"absent") {
        RegistryData want;
        if (!ValueFromText(type, text, want))
            return state.Fail(call.title, call.what, L"a value of its type", text);
        expected = ValueToText(want);
    }
    return Expect(state, call, expected, ValueToText(data));
}

// The value read whole against the data of the check, both in the text of
// one form (from: the check's data, to: that text).
bool CompareWholeValue(ScenarioState& state, const CheckCall& call,
                       bool (*from)(const std::wstring&, const std::wstring&, RegistryData&),
                       std::wstring (*to)(const RegistryData&))
{
    const auto [view, key, name, type, text] = Arguments<5>(call.args);
    RegistryData data;
    if (!ReadValue(view, key, name, data))
        return state.Fail(call.title, call.what, type, L"unreadable");
    RegistryData want;
    if (!from(type, text, want))
        return state.Fail(call.title, call.what, L"a value of its type", text);
    return Expect(state, call, to(want), to(data));
}

// Type and every byte, in hex.
bool RegistryValueBytes(ScenarioState& state, const CheckCall& call)
{
    return CompareWholeValue(state, call, RawValueFromText, RawValueToText);
}

// Type and every byte, the terminators of text data included.
bool RegistryValueExact(ScenarioState& state, const CheckCall& call)
{
    return CompareWholeValue(state, call, ExactValueFromText, ExactValueToText);
}

bool RegistryKey(ScenarioState& state, const CheckCall& call)
{
    const auto [view, key, expected] = Arguments<3>(call.args);
    return Expect(state, call, expected, KeyExists(view, key) ? L"present" : L"absent");
}

bool Values(ScenarioState& state, const CheckCall& call)
{
    const auto [view, key] = Arguments<2>(call.args);
    const std::vector<std::wstring> want(call.args.begin() + 2, call.args.end());
    std::vector<std::wstring> have;
    const bool read = ValueNames(view, key, have);
    return SameNames(state, call, want, read, have);
}

bool Files(ScenarioState& state, const CheckCall& call)
{
    const auto [folder] = Arguments<1>(call.args);
    const std::vector<std::wstring> want(call.args.begin() + 1, call.args.end());
    std::vector<std::wstring> have;
    const bool read = FilesBelow(folder, have);
    return SameNames(state, call, want, read, have);
}

bool File(ScenarioState& state, const CheckCall& call)
{
    const auto [path, expected] = Arguments<2>(call.args);
    return Expect(state, call, expected, PathExists(path) ? L"present" : L"absent");
}

bool Service(ScenarioState& state, const CheckCall& call)
{
    const auto [name, expected] = Arguments<2>(call.args);
    const ServiceState wanted = expected == L"absent"    ? ServiceState::Absent
                                : expected == L"stopped" ? ServiceState::Stopped
                                                         : ServiceState::Running;
    // A start, and a deletion that waits for the service's process, take a while:
    // up to 15 s after the step, shared by its checks.
    ServiceState seen = QueryServiceState(name);
    while (seen != wanted && state.Settling(15)) {
        Sleep(100);
        seen = QueryServiceState(name);
    }
    return Expect(state, call, expected, ServiceStateName(seen));
}

bool Device(ScenarioState& state, const CheckCall& call)
{
    const auto [hardwareId, expected] = Arguments<2>(call.args);
    return Expect(state, call, expected, DevicePresent(hardwareId) ? L"present" : L"absent");
}

bool Products(ScenarioState& state, const CheckCall& call)
{
    const auto [name] = Arguments<1>(call.args);
    std::vector<std::wstring> versions(call.args.begin() + 1, call.args.end());
    std::sort(versions.begin(), versions.end());
    return Expect(state, call, versions.empty() ? L"none" : Join(versions), RegisteredVersions(name));
}

// The file's lines joined by one blank, without the line ends' CRs and the
// blanks at the end.
bool Text(ScenarioState& state, const CheckCall& call)
{
    const auto [path, expected] = Arguments<2>(call.args);
    std::wstring raw;
    std::wstring text;
    if (!ReadTextFile(path, raw))
        raw = L"(no such file)";
    for (wchar_t c : raw) {
        if (c != L'\r')
            text.push_back(c == L'\n' ? L' ' : c);
    }
    while (!text.empty() && text.back() == L' ')
        text.pop_back();
    return Expect(state, call, expected, text);
}

// The address the URL recorder was given, which it writes a while after the
// launch.
bool Recorded(ScenarioState& state, const CheckCall& call)
{
    const auto [expected] = Arguments<1>(call.args);
    const std::wstring file = state.work + L"\\recorded\\url.txt";
    std::wstring text;
    while (!ReadTextFile(file, text) && state.Settling(10))
        Sleep(100);
    if (!ReadTextFile(file, text))
        text = L"(nothing recorded)";
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r'))
        text.pop_back();
    return Expect(state, call, expected, text);
}

// The dialogs of the host step, each answered while it ran: "asked" is one
// prompt with Yes and No (answered No), "none" no dialog at all.
bool RestartPrompt(ScenarioState& state, const CheckCall& call)
{
    const auto [expected] = Arguments<1>(call.args);
    std::wstring seen = L"none";
    if (state.dialogs.size() == 1 && state.dialogs[0].yesNo) {
        seen = L"asked";
    } else if (!state.dialogs.empty()) {
        std::vector<std::wstring> shown;
        for (const AnsweredDialog& dialog : state.dialogs)
            shown.push_back(DescribeDialog(dialog));
        seen = L"dialogs shown: " + Join(shown, L" | ");
    }
    if (seen == L"asked" && expected != seen)
        seen += L": " + DescribeDialog(state.dialogs[0]);
    return Expect(state, call, expected, seen);
}

bool LineLike(ScenarioState& state, const CheckCall& call)
{
    const auto [pattern] = Arguments<1>(call.args);
    const std::vector<std::wstring> have = keltinst::core::InstallerActionLines(state.LogText());
    const std::wstring& like = pattern;  // a lambda takes no structured binding before clang 16
    const bool found = std::any_of(have.begin(), have.end(), [&](const std::wstring& line) {
        return keltinst::core::LogLineLike(line, like);
    });
    return found ||
           state.Fail(call.title, call.what, L"a line like " + pattern, L"none among " + std::to_wstring(have.size()));
}

bool NoLine(ScenarioState& state, const CheckCall& call)
{
    const auto [text] = Arguments<1>(call.args);
    const std::vector<std::wstring> have = keltinst::core::InstallerActionLines(state.LogText());
    const std::wstring& part = text;  // a lambda takes no structured binding before clang 16
    const auto found = std::find_if(have.begin(), have.end(),
                                    [&](const std::wstring& line) { return line.find(part) != std::wstring::npos; });
    return found == have.end() || state.Fail(call.title, call.what, L"no line with " + text, *found);
}

// These lines one after the other among the lines of the installer's actions.
bool LogBlock(ScenarioState& state, const CheckCall& call)
{
    const std::vector<std::wstring> have = keltinst::core::InstallerActionLines(state.LogText());
    return keltinst::core::FindLogBlock(have, call.lines) >= 0 ||
           state.Fail(call.title, call.what, Join(call.lines, L" | "), Nearest(have, call.lines));
}

// The lines in the module's own log file beside the host, which has a form of
// its own whatever its lines say.
bool HostLogBlock(ScenarioState& state, const CheckCall& call)
{
    std::string bytes;
    if (!ReadFileBytes(state.log, bytes))
        return state.Fail(call.title, call.what, L"the host's log file " + state.log, L"cannot be read");
    const keltinst::core::HostLogRun none;
    const std::span<const keltinst::core::HostLogRun> runs =
        state.hostRuns.empty() ? std::span<const keltinst::core::HostLogRun>(&none, 1)
                               : std::span<const keltinst::core::HostLogRun>(state.hostRuns);
    const std::wstring problem = keltinst::core::HostLogFormProblem(bytes, runs);
    if (!problem.empty()) {
        const keltinst::core::HostLogRun& last = runs.back();
        wchar_t thread[16] = {};
        _snwprintf_s(thread, 16, _TRUNCATE, L"%04x", static_cast<unsigned>(last.threadId));
        const std::wstring earlier =
            runs.size() > 1 ? L"the " + std::to_wstring(runs.size() - 1) + L" earlier runs' header and lines, then " : L"";
        return state.Fail(call.title, call.what,
                          L"UTF-16LE after FF FE, " + earlier + L"the run's header, then lines of its time (" +
                              last.earliest + L" to " + last.latest + L"), thread " + thread +
                              L", source tag and message, each ended by CR LF",
                          problem);
    }
    const std::vector<HostLogLine> have = HostLogLines(state.LogText());
    bool same = have.size() == call.lines.size();
    for (std::size_t i = 0; same && i < call.lines.size(); ++i)
        same = HostLogLineMatches(have[i], call.lines[i]);
    std::vector<std::wstring> seen;
    for (const HostLogLine& line : have)
        seen.push_back(line.tag + L" " + line.message);
    return same || state.Fail(call.title, call.what, Join(call.lines, L" | "), Join(seen, L" | "));
}

// What the loopback server received since it started, byte for byte: exactly
// one request head of these lines, each ended by CR LF, then the blank line.
// The server writes what it receives to its record a moment later, and all of
// it once it has ended (http-server-stop).
bool Request(ScenarioState& state, const CheckCall& call)
{
    const std::string expected = keltinst::core::HttpRequestHead(call.lines);
    const std::wstring record = state.work + L"\\requests.txt";
    std::string bytes;
    bool read = ReadFileBytes(record, bytes, keltinst::core::kHttpRecordMaxBytes);
    while ((!read || bytes != expected) && state.Settling(5)) {
        Sleep(100);
        read = ReadFileBytes(record, bytes, keltinst::core::kHttpRecordMaxBytes);
    }
    if (!read)
        return state.Fail(call.title, call.what, keltinst::core::ShowHttpBytes(expected),
                          L"no record of at most " + std::to_wstring(keltinst::core::kHttpRecordMaxBytes) +
                              L" bytes: " + record);
    return bytes == expected || state.Fail(call.title, call.what, keltinst::core::ShowHttpBytes(expected),
                                           keltinst::core::ShowHttpBytes(bytes));
}

// Exactly these lines of the action (none: it did not run).
bool LogOf(ScenarioState& state, const CheckCall& call)
{
    const auto [action] = Arguments<1>(call.args);
    const std::vector<std::wstring> have = keltinst::core::InstallerActionBlock(state.LogText(), action);
    bool same = have.size() == call.lines.size();
    for (std::size_t i = 0; same && i < call.lines.size(); ++i)
        same = keltinst::core::LogLineMatches(have[i], call.lines[i]);
    return same || state.Fail(call.title, call.what, Join(call.lines, L" | "), Join(have, L" | "));
}

// Each kind of check and its function; the parser has checked its arguments.
struct CheckKind {
    const wchar_t* name;
    bool (*run)(ScenarioState& state, const CheckCall& call);
};

constexpr CheckKind kCheckKinds[] = {
    {L"exit", ExitCode},
    {L"property", Property},
    {L"property-code", PropertyCode},
    {L"action", Action},
    {L"last-action", LastAction},
    {L"reg", RegistryValue},
    {L"reg-exact", RegistryValueExact},
    {L"reg-bytes", RegistryValueBytes},
    {L"key", RegistryKey},
    {L"values", Values},
    {L"files", Files},
    {L"file", File},
    {L"service", Service},
    {L"device", Device},
    {L"products", Products},
    {L"text", Text},
    {L"recorded", Recorded},
    {L"restart-prompt", RestartPrompt},
    {L"line-like", LineLike},
    {L"no-line", NoLine},
    {L"log", LogBlock},
    {L"host-log", HostLogBlock},
    {L"request", Request},
    {L"log-of", LogOf},
};

}  // namespace

bool RunCheck(ScenarioState& state, const ScenarioCheck& check, const std::wstring& title)
{
    std::vector<std::wstring> args;
    std::vector<std::wstring> lines;
    if (!state.ExpandAll(check.args, args, title) || !state.ExpandAll(check.lines, lines, title))
        return false;
    const std::wstring what = check.kind + (args.empty() ? L"" : L" " + Join(args)) + L" (" +
                              (check.file.empty() ? L"" : check.file + L" ") + L"line " +
                              std::to_wstring(check.line) + L")";
    for (const CheckKind& kind : kCheckKinds) {
        if (check.kind == kind.name)
            return kind.run(state, CheckCall{check, args, lines, title, what});
    }
    return state.Fail(title, what, L"a known check", check.kind);
}

}  // namespace keltconform
