/*
 * Takes a multi-string apart into owned entries, drops the entries matching a name and builds the
 * zero-separated value again. The steps share no state beyond the vector the caller passes along.
 */
#include "core/filter_list.h"

#include "core/text_case.h"

#include <algorithm>

namespace keltinst::core {

std::vector<std::wstring> SplitFilterEntries(const wchar_t* data, std::size_t characters)
{
    std::vector<std::wstring> entries;
    if (data == nullptr)
        return entries;
    std::size_t start = 0;
    for (std::size_t i = 0; i < characters; ++i) {
        if (data[i] == L'\0') {
            // The list's closing zero yields an empty entry too: "ab", zero, zero gives "ab" and
            // "".
            entries.emplace_back(data + start, i - start);
            start = i + 1;
        }
    }
    return entries;
}

std::size_t RemoveFilterName(std::vector<std::wstring>& entries, std::wstring_view name)
{
    const auto removed = std::remove_if(entries.begin(), entries.end(),
                                        [name](const std::wstring& entry) { return EqualsIgnoringCase(entry, name); });
    const auto count = static_cast<std::size_t>(entries.end() - removed);
    entries.erase(removed, entries.end());
    return count;
}

std::wstring JoinFilterEntries(const std::vector<std::wstring>& entries)
{
    std::wstring value;
    for (const std::wstring& entry : entries) {
        // An empty string ends a multi-string, so entries behind it would be unreachable to
        // readers: "a", "", "b" is written as "a" alone.
        if (entry.empty())
            break;
        value += entry;
        value.push_back(L'\0');
    }
    value.push_back(L'\0');
    return value;
}

}  // namespace keltinst::core
