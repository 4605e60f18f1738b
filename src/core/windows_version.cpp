/*
 * Splits packed version halves into 16-bit parts, folds major and minor into one number and tests
 * such a number against a range.
 */
#include "core/windows_version.h"

namespace keltinst::core {

ProductVersion SplitProductVersion(std::uint32_t mostSignificant, std::uint32_t leastSignificant)
{
    // A first half of 0x00060001 gives major 6 and minor 1.
    return ProductVersion{static_cast<std::uint16_t>(mostSignificant >> 16),
                          static_cast<std::uint16_t>(mostSignificant & 0xFFFF),
                          static_cast<std::uint16_t>(leastSignificant >> 16),
                          static_cast<std::uint16_t>(leastSignificant & 0xFFFF)};
}

std::uint32_t WindowsVersionNumber(const ProductVersion& version)
{
    return std::uint32_t{version.major} * 100 + version.minor;
}

bool IsVersionInRange(std::uint32_t version, std::int32_t minimum, std::int32_t maximum)
{
    // A maximum of -1 becomes 4294967295 and so sets no upper limit.
    return version >= static_cast<std::uint32_t>(minimum) && version <= static_cast<std::uint32_t>(maximum);
}

}  // namespace keltinst::core
