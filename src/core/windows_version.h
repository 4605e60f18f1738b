// The Windows version number (major x 100 + minor, the form of the installer's
// VersionNT) and the supported-range check.
#pragma once

#include <cstdint>

namespace keltinst::core {

struct ProductVersion {
    std::uint16_t major;
    std::uint16_t minor;
    std::uint16_t build;
    std::uint16_t revision;
};

// The four parts of a product version held as its two 32-bit halves
// (dwProductVersionMS and dwProductVersionLS of the fixed file information).
ProductVersion SplitProductVersion(std::uint32_t mostSignificant, std::uint32_t leastSignificant);

// major x 100 + minor: 6.1 gives 601, 10.0 gives 1000. Build and revision play no part.
std::uint32_t WindowsVersionNumber(const ProductVersion& version);

// Both bounds inclusive, compared as unsigned 32-bit numbers: a bound of -1 is
// the largest number, so a minimum of -1 admits no version.
bool IsVersionInRange(std::uint32_t version, std::int32_t minimum, std::int32_t maximum);

}  // namespace keltinst::core
