// The plain-text reading of INF lines used by the filter cleanup: fields split
// at one separator character, and their cleaning.
#pragma once

#include "core/inf_strings.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace keltinst::core {

// Appends to fields every piece of text before or between separators (empty
// pieces included) and, only when it is not empty, the piece after the last
// separator, without its final character when that is a carriage return (the
// line end of a CR LF file). An empty text appends nothing; a text without the
// separator appends itself.
void SplitFields(std::wstring_view text, wchar_t separator, std::vector<std::wstring>& fields);

// Drops one leading blank, then every double quote.
std::wstring CleanField(std::wstring_view field);

// The key words that mark a line of an INF as a filter-list line, in any letter
// case, anywhere in the line.
bool IsFilterLine(std::wstring_view line);

// A line that names a service binary ("ServiceBinary" in any letter case,
// anywhere in the line).
bool IsServiceBinaryLine(std::wstring_view line);

// A field of a filter line that names HKEY_LOCAL_MACHINE ("HKLM" in any letter
// case, anywhere in the field).
bool NamesLocalMachine(std::wstring_view field);

// A line with the key words of IsFilterLine, in its text or in one of its
// fields once their %name% tokens are resolved from strings (a value name
// written as a token). fields holds the line split at "," and cleaned.
bool IsFilterLine(std::wstring_view line, const std::vector<std::wstring>& fields, const InfStrings& strings);

// The walk of one line when it is a filter line: split at ",", every field
// cleaned. At each field that NamesLocalMachine and has all four followers
// (key, value name, flags, filter name), calls
// onEntry(key, valueName, filterName), the three with strings' tokens resolved,
// and moves on by the number of fields it returns (at least one); other fields
// move on by one, and a field without all four followers ends the walk. fields
// is reused storage.
template <typename OnEntry>
void WalkFilterLine(std::wstring_view line, const InfStrings& strings, std::vector<std::wstring>& fields,
                    OnEntry&& onEntry)
{
    if (line.find(L'%') == std::wstring_view::npos && !IsFilterLine(line))
        return;
    fields.clear();
    SplitFields(line, L',', fields);
    for (std::wstring& field : fields)
        field = CleanField(field);
    if (!IsFilterLine(line, fields, strings))
        return;
    std::size_t i = 0;
    while (i < fields.size()) {
        if (!NamesLocalMachine(fields[i])) {
            ++i;
            continue;
        }
        if (fields.size() - i < 5)
            return;
        const std::size_t step = onEntry(strings.Resolve(fields[i + 1]), strings.Resolve(fields[i + 2]),
                                         strings.Resolve(fields[i + 4]));
        i += step != 0 ? step : 1;
    }
}

// The binary a "ServiceBinary" line names: its second "=" field, cleaned, after
// the last backslash. Empty for a line without "=". fields is reused storage.
std::wstring ServiceBinaryName(std::wstring_view line, std::vector<std::wstring>& fields);

// The file name of a service binary entry: the text after its last backslash,
// or the whole entry.
std::wstring_view DriverFileName(std::wstring_view entry);

// A file name that stays inside the directory it is appended to: not empty, not
// "." or "..", and without "/" or ":" (another directory, drive or stream).
bool IsPlainFileName(std::wstring_view name);

}  // namespace keltinst::core
