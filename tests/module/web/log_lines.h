// Log lines as the web tests compare them.
#pragma once

#include <string>
#include <vector>

namespace kelttest {

// The lines without the "(N)" that the log appends for a last error left set by
// the platform calls before them (which code WinINet or the shell leaves behind
// after a call that worked is their own affair).
inline std::vector<std::wstring> WithoutLastError(std::vector<std::wstring> lines)
{
    for (std::wstring& line : lines) {
        const std::size_t open = line.rfind(L'(');
        if (open == std::wstring::npos || line.back() != L')' || open + 2 >= line.size())
            continue;
        if (line.find_first_not_of(L"0123456789", open + 1) == line.size() - 1)
            line.erase(open);
    }
    return lines;
}

}  // namespace kelttest
