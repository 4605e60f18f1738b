// Log lines as the module tests compare them. A line may end in the last-error
// suffix "(N)" that the module appends while a last error is set: the platform's
// own calls often leave one behind (1814 after a property read under Wine), so
// tests compare lines without it unless the suffix is what they test. Patterns
// may hold "{n}" for a decimal number: the source line numbers that many of the
// module's lines carry.
#pragma once

#include "common/installer_session.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace kelttest {

inline bool IsLastErrorSuffix(std::wstring_view text)
{
    if (text.size() < 3 || text.front() != L'(' || text.back() != L')')
        return false;
    for (const wchar_t c : text.substr(1, text.size() - 2)) {
        if (c < L'0' || c > L'9')
            return false;
    }
    return true;
}

// The line without a last-error suffix.
inline std::wstring WithoutLastErrorSuffix(const std::wstring& line)
{
    const std::size_t open = line.rfind(L'(');
    if (open == std::wstring::npos || !IsLastErrorSuffix(std::wstring_view(line).substr(open)))
        return line;
    return line.substr(0, open);
}

// Every line without its last-error suffix.
inline std::vector<std::wstring> WithoutLastError(std::vector<std::wstring> lines)
{
    for (std::wstring& line : lines)
        line = WithoutLastErrorSuffix(line);
    return lines;
}

inline bool LineMatches(std::wstring_view line, std::wstring_view pattern)
{
    constexpr std::wstring_view number = L"{n}";
    while (!pattern.empty()) {
        if (pattern.substr(0, number.size()) == number) {
            std::size_t digits = 0;
            while (digits < line.size() && line[digits] >= L'0' && line[digits] <= L'9')
                ++digits;
            if (digits == 0)
                return false;
            line.remove_prefix(digits);
            pattern.remove_prefix(number.size());
            continue;
        }
        if (line.empty() || line.front() != pattern.front())
            return false;
        line.remove_prefix(1);
        pattern.remove_prefix(1);
    }
    return line.empty() || IsLastErrorSuffix(line);
}

inline testing::AssertionResult LinesMatch(const std::vector<std::wstring>& lines,
                                           const std::vector<std::wstring>& patterns)
{
    bool same = lines.size() == patterns.size();
    for (std::size_t i = 0; same && i < lines.size(); ++i)
        same = LineMatches(lines[i], patterns[i]);
    if (same)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "lines:\n" << Describe(lines) << "\nexpected:\n" << Describe(patterns);
}

// True when one of the lines matches pattern.
inline bool HasLine(const std::vector<std::wstring>& lines, std::wstring_view pattern)
{
    for (const std::wstring& line : lines) {
        if (LineMatches(line, pattern))
            return true;
    }
    return false;
}

}  // namespace kelttest
