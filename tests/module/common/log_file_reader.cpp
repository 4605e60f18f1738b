/*
 * Turns the UTF-16LE log into lines in stages: the first splits the text and keeps the line ends,
 * the second strips CR LF, prefix and tag line number, and the last keeps one tag's lines and cuts
 * the tag off. Each stage calls the one before it and the file is read afresh on each call, so a
 * later call sees lines added since. A line that lacks the exact prefix or tag shape passes
 * through with that part left in.
 */
#include "common/log_file_reader.h"

#include "common/test_files.h"

namespace kelttest {

namespace {

// The length of a run of characters at the start of text that pass the test.
template <typename Test>
std::size_t Run(std::wstring_view text, Test test)
{
    std::size_t length = 0;
    while (length < text.size() && test(text[length]))
        ++length;
    return length;
}

bool IsDigit(wchar_t c)
{
    return c >= L'0' && c <= L'9';
}

// Lower-case only: a thread ID with A to F in it makes PrefixLength return 0, and the whole prefix
// stays in the line.
bool IsHexDigit(wchar_t c)
{
    return IsDigit(c) || (c >= L'a' && c <= L'f');
}

bool IsLetter(wchar_t c)
{
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

// "[digits] [hex digits]" at the start of the line, or nothing.
std::size_t PrefixLength(std::wstring_view line)
{
    if (line.empty() || line[0] != L'[')
        return 0;
    std::size_t at = 1;
    const std::size_t stamp = Run(line.substr(at), IsDigit);
    at += stamp;
    // at never exceeds the line's length, so substr gives a shorter piece at the end of a cut-off
    // line instead of throwing.
    if (stamp == 0 || line.substr(at, 3) != L"] [")
        return 0;
    at += 3;
    const std::size_t thread = Run(line.substr(at), IsHexDigit);
    at += thread;
    if (thread == 0 || line.substr(at, 1) != L"]")
        return 0;
    // For "[12] [1a] x" at goes 1, 3, 6, 8 and the result is 9: the blank after the bracket stays.
    return at + 1;
}

// Removes the "(digits)" directly after a ".\Letters" tag at the start.
std::wstring WithoutTagLineNumber(std::wstring line)
{
    if (line.rfind(L".\\", 0) != 0)
        return line;
    const std::size_t open = 2 + Run(std::wstring_view(line).substr(2), IsLetter);
    if (open == 2 || line.substr(open, 1) != L"(")
        return line;
    const std::size_t digits = Run(std::wstring_view(line).substr(open + 1), IsDigit);
    if (digits == 0 || line.substr(open + 1 + digits, 1) != L")")
        return line;
    // The 2 covers both parentheses: in ".\Abc(42) x" open is 5 and digits 2, so four characters
    // go and ".\Abc x" remains.
    return line.erase(open, digits + 2);
}

}  // namespace

std::vector<std::wstring> ReadLogFileLines(const std::wstring& path)
{
    const std::vector<unsigned char> bytes = ReadFileBytes(path);
    std::vector<std::wstring> lines;
    if (bytes.size() < 2 || bytes[0] != 0xFF || bytes[1] != 0xFE)
        return lines;
    const std::wstring text = DecodeUtf16(bytes, 2);
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find(L"\r\n", start);
        if (end == std::wstring::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end + 2 - start));
        start = end + 2;
    }
    return lines;
}

std::vector<std::wstring> ReadDiagnosticLog(const std::wstring& path)
{
    std::vector<std::wstring> lines;
    for (std::wstring line : ReadLogFileLines(path)) {
        if (line.size() >= 2 && line.compare(line.size() - 2, 2, L"\r\n") == 0)
            line.resize(line.size() - 2);
        lines.push_back(WithoutTagLineNumber(line.substr(PrefixLength(line))));
    }
    return lines;
}

std::vector<std::wstring> LogFileMessages(const std::wstring& path, std::wstring_view tag)
{
    // The added blank makes the tag match as a whole: ".\Install" does not pick up lines of
    // ".\InstallFunctions".
    const std::wstring start = std::wstring(tag) + L" ";
    std::vector<std::wstring> messages;
    for (const std::wstring& line : ReadDiagnosticLog(path)) {
        if (line.rfind(start, 0) == 0)
            messages.push_back(line.substr(start.size()));
    }
    return messages;
}

std::wstring ExecutableLogPath()
{
    const std::wstring path = ExecutablePath();
    // Only the extension changes: "C:\t\a.exe" gives "C:\t\a.log".
    return path.substr(0, path.rfind(L'.')) + L".log";
}

}  // namespace kelttest
