// The export table of a PE image (a DLL as stored in a package's Binary table),
// read from a byte buffer without trusting any offset or count in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace keltinst::core {

enum class PeExportsResult {
    Read,        // the image has an export table; names and dllName are set
    NoExports,   // a well-formed image without an export table
    NotAnImage,  // no "MZ" header or no "PE" signature where the header points
    Malformed,   // a header, table or name lies outside the image or is cut short
};

struct PeExports {
    std::uint16_t machine = 0;          // the file header's machine (0x8664: x64)
    std::uint16_t characteristics = 0;  // the file header's flags (0x2000: a DLL)
    bool pe32Plus = false;              // the optional header is PE32+ (a 64-bit image)
    std::string dllName;                // the name the export table gives the DLL
    std::vector<std::string> names;     // the exported names, in table order
};

// Names longer than this, more names than the table can hold ordinals for, or
// names longer than kMaxPeExportNamesSize together make the table malformed; so
// does an image of more sections than the Windows loader takes.
inline constexpr std::size_t kMaxPeExportNameLength = 1024;
inline constexpr std::uint32_t kMaxPeExportNames = 65536;
inline constexpr std::size_t kMaxPeExportNamesSize = 1024 * 1024;
inline constexpr std::uint16_t kMaxPeSections = 96;

// The header fields are set for every image past its "PE" signature.
PeExportsResult ReadPeExports(std::span<const std::uint8_t> image, PeExports& exports);

}  // namespace keltinst::core
