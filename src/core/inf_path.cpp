/*
 * Splits paths by a plain search for one shared set of separators.
 */
#include "core/inf_path.h"

namespace keltinst::core {

namespace {
constexpr std::wstring_view kSeparators = L"/:\\";
}

bool HasPathSeparator(std::wstring_view path)
{
    return path.find_first_of(kSeparators) != std::wstring_view::npos;
}

std::size_t FileNameOffset(std::wstring_view path)
{
    const std::size_t last = path.find_last_of(kSeparators);
    // A path that ends in a separator gives its own length, an empty name.
    return last == std::wstring_view::npos ? 0 : last + 1;
}

}  // namespace keltinst::core
