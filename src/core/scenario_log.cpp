#include "core/scenario_log.h"

#include <algorithm>

namespace keltinst::core {

namespace {

// Calls each(line) for every line of text, without its CR LF or LF.
template <typename Each>
void ForEachLine(std::wstring_view text, Each each)
{
    while (!text.empty()) {
        const std::size_t end = text.find(L'\n');
        std::wstring_view line = text.substr(0, end);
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
        const std::size_t colon = line.find(L": ");
        return colon == std::wstring_view::npos ? std::wstring_view() : line.substr(colon + 2);
    }
    static constexpr std::wstring_view kOp = L"Executing op: ActionStart(Name=";
    const std::size_t op = line.find(kOp);
    if (op == std::wstring_view::npos)
        return {};
    line.remove_prefix(op + kOp.size());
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
            inside = started == action;
            return;
        }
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
        if (line.substr(0, 9) != L"Property(" || line.size() < 12 || line.substr(10, 3) != L"): ")
            return;
        if (line[9] != L'S' && line[9] != L'C')
            return;
        line.remove_prefix(13);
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

bool IsHexDigit(wchar_t c)
{
    return IsDigit(c) || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
}

// "[YYYYMMDDhhmmss] [tid]" at the start of the line.
bool HasTimeAndThread(std::wstring_view line)
{
    constexpr std::size_t kTimeDigits = 14;
    if (line.size() < kTimeDigits + 4 || line[0] != L'[' || line[kTimeDigits + 1] != L']' ||
        line[kTimeDigits + 2] != L' ' || line[kTimeDigits + 3] != L'[')
        return false;
    for (std::size_t i = 1; i <= kTimeDigits; ++i) {
        if (!IsDigit(line[i]))
            return false;
    }
    std::size_t digits = 0;
    std::size_t at = kTimeDigits + 4;
    for (; at < line.size() && IsHexDigit(line[at]); ++at)
        ++digits;
    return digits >= 4 && at < line.size() && line[at] == L']';
}

}  // namespace

std::wstring HostLogFormProblem(std::string_view bytes)
{
    if (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != 0xFF || static_cast<unsigned char>(bytes[1]) != 0xFE)
        return L"no UTF-16LE byte-order mark (FF FE) at its start";
    if (bytes.size() % 2 != 0)
        return L"an odd number of bytes: not UTF-16";
    std::wstring line;
    std::size_t number = 0;
    for (std::size_t at = 2; at < bytes.size(); at += 2) {
        const auto c = static_cast<wchar_t>(static_cast<unsigned char>(bytes[at]) |
                                            (static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 1])) << 8));
        if (c == L'\n')
            return L"line " + std::to_wstring(number + 1) + L" ends with LF alone, not CR LF";
        if (c != L'\r') {
            line.push_back(c);
            continue;
        }
        if (at + 3 >= bytes.size() || bytes[at + 2] != '\n' || bytes[at + 3] != '\0')
            return L"line " + std::to_wstring(number + 1) + L" ends with CR alone, not CR LF";
        at += 2;
        ++number;
        if (!HasTimeAndThread(line))
            return L"line " + std::to_wstring(number) + L" does not start with its time and thread";
        line.clear();
    }
    if (!line.empty())
        return L"its last line is not ended by CR LF";
    return {};
}

}  // namespace keltinst::core
