/*
 * Lists the names a DLL exports by walking its raw file bytes, without loading it. ReadPeExports
 * goes from the DOS header to the PE signature, the file and optional headers, the section table
 * and then the export directory; each stage takes its offset from the one before, so their order
 * is fixed. ImageReader checks the bounds of each read, and OffsetOf turns the loaded-image
 * addresses used by the export table into file offsets through the section list. The names reach
 * the caller only after the last one has been checked.
 */
#include "core/pe_exports.h"

#include <optional>

namespace keltinst::core {

namespace {

constexpr std::uint16_t kPe32Magic = 0x10b;
constexpr std::uint16_t kPe32PlusMagic = 0x20b;
constexpr std::size_t kFileHeaderSize = 20;
constexpr std::size_t kSectionHeaderSize = 40;
constexpr std::size_t kExportDirectorySize = 40;

// Little-endian reads that fail instead of reading past the end.
class ImageReader {
public:
    explicit ImageReader(std::span<const std::uint8_t> image) : image_(image) {}

    std::optional<std::uint16_t> U16(std::uint64_t offset) const
    {
        // A failed read gives nullopt, so a caller can tell it from a stored zero.
        if (!Fits(offset, 2))
            return std::nullopt;
        return static_cast<std::uint16_t>(image_[offset] | (image_[offset + 1] << 8));
    }

    std::optional<std::uint32_t> U32(std::uint64_t offset) const
    {
        if (!Fits(offset, 4))
            return std::nullopt;
        // Each byte is widened to unsigned before its shift: as a plain int, a top byte of 0x80 or
        // more would be shifted into the sign bit.
        return static_cast<std::uint32_t>(image_[offset]) | (static_cast<std::uint32_t>(image_[offset + 1]) << 8) |
               (static_cast<std::uint32_t>(image_[offset + 2]) << 16) |
               (static_cast<std::uint32_t>(image_[offset + 3]) << 24);
    }

    bool Fits(std::uint64_t offset, std::uint64_t length) const
    {
        // Compares length with what is left after offset instead of adding the two, so a huge
        // offset cannot wrap around. In a 100-byte image, offset 98 with length 4 asks 4 <= 2 and
        // fails.
        return offset <= image_.size() && length <= image_.size() - offset;
    }

    // The zero-terminated 8-bit text at offset; nullopt when it has no terminator
    // within the image or is longer than kMaxPeExportNameLength.
    std::optional<std::string> Text(std::uint64_t offset) const
    {
        if (offset >= image_.size())
            return std::nullopt;
        std::string text;
        for (std::uint64_t at = offset; at < image_.size(); ++at) {
            if (image_[at] == 0)
                return text;
            // Tested after the terminator, so a name of exactly kMaxPeExportNameLength characters
            // followed by a zero still passes.
            if (text.size() == kMaxPeExportNameLength)
                return std::nullopt;
            text += static_cast<char>(image_[at]);
        }
        return std::nullopt;
    }

private:
    // A view only: the caller's buffer must outlive the reader.
    std::span<const std::uint8_t> image_;
};

struct Section {
    std::uint32_t virtualAddress;
    std::uint32_t rawSize;
    std::uint32_t rawOffset;
};

// The file offset of an address in the loaded image: only bytes that are stored
// in the file (inside a section's raw data) can be read.
std::optional<std::uint64_t> OffsetOf(const std::vector<Section>& sections, std::uint32_t rva)
{
    for (const Section& section : sections) {
        // The first test keeps the subtraction from wrapping. With virtualAddress 0x1000, rawSize
        // 0x200 and rawOffset 0x400, rva 0x1010 gives offset 0x410, while 0x1200 is already
        // outside. The offset may still lie past the end of the image; the reader finds that out.
        if (rva >= section.virtualAddress && rva - section.virtualAddress < section.rawSize)
            return static_cast<std::uint64_t>(section.rawOffset) + (rva - section.virtualAddress);
    }
    return std::nullopt;
}

}  // namespace

PeExportsResult ReadPeExports(std::span<const std::uint8_t> image, PeExports& exports)
{
    // Clears what an earlier call left, so an early return never shows old names.
    exports = PeExports{};
    const ImageReader reader(image);

    // A failed read compares unequal to the expected value, so an image too short for the field
    // ends here as well.
    if (reader.U16(0) != std::optional<std::uint16_t>(0x5A4D))
        return PeExportsResult::NotAnImage;
    const auto peOffset = reader.U32(0x3C);
    if (!peOffset || reader.U32(*peOffset) != std::optional<std::uint32_t>(0x00004550))
        return PeExportsResult::NotAnImage;

    // Held in 64 bits, so a PE offset near the 32-bit limit cannot wrap when header sizes are
    // added.
    const std::uint64_t fileHeader = static_cast<std::uint64_t>(*peOffset) + 4;
    const auto sectionCount = reader.U16(fileHeader + 2);
    const auto optionalSize = reader.U16(fileHeader + 16);
    // Filled before the checks below, so both fields are set even when the result is Malformed or
    // NoExports.
    exports.machine = reader.U16(fileHeader).value_or(0);
    exports.characteristics = reader.U16(fileHeader + 18).value_or(0);
    // Each address is looked up among the sections: their number bounds that work.
    if (!sectionCount || !optionalSize || *sectionCount > kMaxPeSections)
        return PeExportsResult::Malformed;
    const std::uint64_t optionalHeader = fileHeader + kFileHeaderSize;
    // With this and the size checks below, the reads inside the optional header cannot fail, which
    // is why they are dereferenced untested.
    if (!reader.Fits(optionalHeader, *optionalSize))
        return PeExportsResult::Malformed;

    const auto magic = reader.U16(optionalHeader);
    // Where the optional header keeps its number of data directories; the PE32+ layout has wider
    // fields, which puts it 16 bytes further on.
    std::uint64_t directoryCountAt = 0;
    if (magic == std::optional<std::uint16_t>(kPe32Magic))
        directoryCountAt = 92;
    else if (magic == std::optional<std::uint16_t>(kPe32PlusMagic))
        directoryCountAt = 108;
    else
        return PeExportsResult::Malformed;
    exports.pe32Plus = directoryCountAt == 108;
    // The data directories must lie inside the optional header it declares.
    if (*optionalSize < directoryCountAt + 4)
        return PeExportsResult::Malformed;
    const std::uint32_t directoryCount = *reader.U32(optionalHeader + directoryCountAt);
    const std::uint64_t directories = optionalHeader + directoryCountAt + 4;
    if (directoryCount == 0)
        return PeExportsResult::NoExports;
    // The export table is the first data directory, an address and a size of 4 bytes each; both
    // must lie in the declared header.
    if (*optionalSize < directoryCountAt + 4 + 8)
        return PeExportsResult::Malformed;
    const std::uint32_t exportRva = *reader.U32(directories);
    const std::uint32_t exportSize = *reader.U32(directories + 4);
    if (exportRva == 0 && exportSize == 0)
        return PeExportsResult::NoExports;

    std::vector<Section> sections;
    // The table follows the optional header at its declared size, not at the size its layout would
    // suggest.
    const std::uint64_t sectionTable = optionalHeader + *optionalSize;
    if (!reader.Fits(sectionTable, static_cast<std::uint64_t>(*sectionCount) * kSectionHeaderSize))
        return PeExportsResult::Malformed;
    for (std::uint32_t i = 0; i < *sectionCount; ++i) {
        const std::uint64_t at = sectionTable + static_cast<std::uint64_t>(i) * kSectionHeaderSize;
        sections.push_back({*reader.U32(at + 12), *reader.U32(at + 16), *reader.U32(at + 20)});
    }

    const auto directory = OffsetOf(sections, exportRva);
    // Once all 40 bytes fit, the three reads below cannot fail.
    if (!directory || !reader.Fits(*directory, kExportDirectorySize))
        return PeExportsResult::Malformed;
    const std::uint32_t nameRva = *reader.U32(*directory + 12);
    const std::uint32_t nameCount = *reader.U32(*directory + 24);
    const std::uint32_t namesRva = *reader.U32(*directory + 32);

    const auto dllNameAt = OffsetOf(sections, nameRva);
    const auto dllName = dllNameAt ? reader.Text(*dllNameAt) : std::nullopt;
    // The count is bounded before it is used to reserve memory below.
    if (!dllName || nameCount > kMaxPeExportNames)
        return PeExportsResult::Malformed;

    std::vector<std::string> names;
    names.reserve(nameCount);
    std::size_t namesSize = 0;
    for (std::uint32_t i = 0; i < nameCount; ++i) {
        // Each pointer is mapped on its own: the array may cross a section's end.
        const std::uint64_t pointerRva = static_cast<std::uint64_t>(namesRva) + static_cast<std::uint64_t>(i) * 4;
        // An address past 32 bits counts as unmapped; narrowing it would wrap it back to a low
        // address.
        const auto pointerAt = pointerRva <= UINT32_MAX ? OffsetOf(sections, static_cast<std::uint32_t>(pointerRva))
                                                        : std::nullopt;
        const auto pointer = pointerAt ? reader.U32(*pointerAt) : std::nullopt;
        const auto nameAt = pointer ? OffsetOf(sections, *pointer) : std::nullopt;
        const auto name = nameAt ? reader.Text(*nameAt) : std::nullopt;
        // The total is capped because many entries may point at the same long text: 65536 names of
        // 1024 characters would take 64 MiB.
        namesSize += name ? name->size() : 0;
        if (!name || namesSize > kMaxPeExportNamesSize)
            return PeExportsResult::Malformed;
        names.push_back(*name);
    }

    // Set last, so a Malformed result leaves the name and the list empty.
    exports.dllName = *dllName;
    exports.names = std::move(names);
    return PeExportsResult::Read;
}

}  // namespace keltinst::core
