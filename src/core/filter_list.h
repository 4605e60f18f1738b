// Editing of a filter list: the entries of a multi-string registry value, the
// removal of one driver name, and the value written back.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace keltinst::core {

// Every string of data that ends with a zero within its first characters
// characters, in order, empty strings included; text after the last zero is not
// an entry.
std::vector<std::wstring> SplitFilterEntries(const wchar_t* data, std::size_t characters);

// Removes every entry equal to name without regard to letter case (service
// names are not case-sensitive) and returns how many went.
std::size_t RemoveFilterName(std::vector<std::wstring>& entries, std::wstring_view name);

// The value to write back: the entries in order, each followed by a zero,
// stopping before the first empty entry, then one more zero. An empty list is a
// single zero.
std::wstring JoinFilterEntries(const std::vector<std::wstring>& entries);

}  // namespace keltinst::core
