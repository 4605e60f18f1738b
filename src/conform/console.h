// What keltconform prints, and the small text forms its lines share.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace keltconform {

// A line to a console as it is, to a file or pipe as UTF-8 with a line feed.
void Print(const std::wstring& line, bool error = false);

// Milliseconds as seconds with one decimal ("2.4").
std::wstring Seconds(ULONGLONG milliseconds);

std::wstring Join(const std::vector<std::wstring>& words, const wchar_t* separator = L" ");

}  // namespace keltconform
