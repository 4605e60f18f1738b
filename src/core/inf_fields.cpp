/*
 * Cuts INF lines into fields and answers questions about lines, fields and file names.
 * ServiceBinaryName shows the usual path: split the line, clean the field that is wanted, keep
 * what follows the last backslash. The tests for key words are case-blind substring searches, so
 * they need no split line. Nothing is remembered between calls; the caller owns the field vector,
 * and SplitFields adds to whatever it already holds.
 */
#include "core/inf_fields.h"

#include "core/text_case.h"

namespace keltinst::core {

void SplitFields(std::wstring_view text, wchar_t separator, std::vector<std::wstring>& fields)
{
    std::size_t start = 0;
    for (std::size_t at = text.find(separator); at != std::wstring_view::npos; at = text.find(separator, start)) {
        fields.emplace_back(text.substr(start, at - start));
        start = at + 1;
    }
    std::wstring_view last = text.substr(start);
    // The test also guards back(), which must not be called on an empty view. With "," as
    // separator, "a," gives one field, but "a," followed by a carriage return gives "a" and an
    // empty field.
    if (last.empty())
        return;
    if (last.back() == L'\r')
        last.remove_suffix(1);
    fields.emplace_back(last);
}

std::wstring CleanField(std::wstring_view field)
{
    // Only one blank goes, so further leading blanks stay part of the field.
    if (!field.empty() && field.front() == L' ')
        field.remove_prefix(1);
    std::wstring cleaned;
    cleaned.reserve(field.size());
    for (const wchar_t c : field) {
        if (c != L'"')
            cleaned.push_back(c);
    }
    return cleaned;
}

bool IsFilterLine(std::wstring_view line)
{
    // Matching inside the line also finds longer names such as UpperFilters.
    constexpr std::wstring_view keyWords[] = {L"UpperFilter", L"LowerFilter", L"ClassUpperFilter",
                                              L"ClassLowerFilter"};
    for (const std::wstring_view word : keyWords) {
        if (ContainsIgnoringCase(line, word))
            return true;
    }
    return false;
}

bool IsFilterLine(std::wstring_view line, const std::vector<std::wstring>& fields, const InfStrings& strings)
{
    if (IsFilterLine(line))
        return true;
    for (const std::wstring& field : fields) {
        // Resolving builds a new string, so fields without a percent sign skip it; the plain text
        // of the line was tested above.
        if (field.find(L'%') != std::wstring::npos && IsFilterLine(strings.Resolve(field)))
            return true;
    }
    return false;
}

bool IsServiceBinaryLine(std::wstring_view line)
{
    return ContainsIgnoringCase(line, L"ServiceBinary");
}

bool NamesLocalMachine(std::wstring_view field)
{
    return ContainsIgnoringCase(field, L"HKLM");
}

std::wstring ServiceBinaryName(std::wstring_view line, std::vector<std::wstring>& fields)
{
    fields.clear();
    SplitFields(line, L'=', fields);
    // "ServiceBinary=" yields a single field, because an empty last piece is not appended, so
    // fields[1] would not exist.
    if (fields.size() < 2)
        return std::wstring();
    const std::wstring cleaned = CleanField(fields[1]);
    // DriverFileName returns a view into cleaned, which ends with this function, so the name is
    // copied out.
    return std::wstring(DriverFileName(cleaned));
}

std::wstring_view DriverFileName(std::wstring_view entry)
{
    const std::size_t backslash = entry.rfind(L'\\');
    return backslash == std::wstring_view::npos ? entry : entry.substr(backslash + 1);
}

bool IsPlainFileName(std::wstring_view name)
{
    if (name.empty() || name == L"." || name == L"..")
        return false;
    return name.find_first_of(L"/:") == std::wstring_view::npos;
}

}  // namespace keltinst::core
