// The plain-text reading of INF lines used by the filter cleanup: fields split
// at one separator character, and their cleaning.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace keltinst::core {

// Appends to fields every piece of text before or between separators (empty
// pieces included) and, only when it is not empty, the piece after the last
// separator without its final character (a line's carriage return). An empty
// text appends nothing; a text without the separator appends itself without its
// final character.
void SplitFields(std::wstring_view text, wchar_t separator, std::vector<std::wstring>& fields);

// Drops one leading blank, then every double quote.
std::wstring CleanField(std::wstring_view field);

// The key words that mark a line of an INF as a filter-list line (exact case).
bool IsFilterLine(std::wstring_view line);

// A line that names a service binary (exact case, anywhere in the line).
bool IsServiceBinaryLine(std::wstring_view line);

// The file name of a service binary entry: the text after its last backslash,
// or the whole entry.
std::wstring_view DriverFileName(std::wstring_view entry);

// A file name that stays inside the directory it is appended to: not empty, not
// "." or "..", and without "/" or ":" (another directory, drive or stream).
bool IsPlainFileName(std::wstring_view name);

}  // namespace keltinst::core
