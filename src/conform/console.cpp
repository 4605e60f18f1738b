/*
 * Writes lines to the standard output or error stream and formats the text they are made of. Print
 * picks the encoding by asking whether the stream is a console.
 */
#include "console.h"

#include "machine.h"

#include <cwchar>

namespace keltconform {

void Print(const std::wstring& line, bool error)
{
    const HANDLE output = GetStdHandle(error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    const std::wstring text = line + L"\n";
    DWORD mode = 0;
    DWORD written = 0;
    // This call fails for a file or pipe, where WriteConsoleW would fail too.
    if (GetConsoleMode(output, &mode)) {
        WriteConsoleW(output, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        return;
    }
    const std::string bytes = ToUtf8(text);
    WriteFile(output, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

std::wstring Seconds(ULONGLONG milliseconds)
{
    wchar_t text[32] = {};
    // 2440 gives 2.4.
    _snwprintf_s(text, 32, _TRUNCATE, L"%.1f", static_cast<double>(milliseconds) / 1000.0);
    return text;
}

std::wstring Join(const std::vector<std::wstring>& words, const wchar_t* separator)
{
    std::wstring text;
    // The separator goes in only once text holds something, so none leads the result and an empty
    // list gives an empty string.
    for (const std::wstring& word : words)
        text += (text.empty() ? L"" : separator) + word;
    return text;
}

}  // namespace keltconform
