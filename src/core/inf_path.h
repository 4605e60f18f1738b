// Path pieces that the INF section installer works with.
#pragma once

#include <cstddef>
#include <string_view>

namespace keltinst::core {

// Whether the path contains a '/', ':' or '\'.
bool HasPathSeparator(std::wstring_view path);

// The position of the file-name part: directly after the last '/', ':' or '\'
// (0 when there is none).
std::size_t FileNameOffset(std::wstring_view path);

}  // namespace keltinst::core
