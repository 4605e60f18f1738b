#include "core/pe_exports.h"

#include "pe_image_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using keltinst::core::PeExports;
using keltinst::core::PeExportsResult;
using keltinst::core::ReadPeExports;
using kelttest::ImageBuilder;

// Gives the image `count` export names, each pointing to one name of 1,000
// characters (the section grows to hold the pointers and the name).
void LongNames(ImageBuilder& b, std::uint32_t count)
{
    // Offsets within the section, unlike the builder's file offsets of the same name. The 0x2000
    // bytes up to kName hold exactly 2,048 pointers, the largest count used below.
    constexpr std::uint32_t kPointers = 0x1000;
    constexpr std::uint32_t kName = 0x3000;
    b.bytes.resize(ImageBuilder::kRaw + 0x4000, 0);
    b.Put32(ImageBuilder::kSectionTable + 8, 0x4000);
    b.Put32(ImageBuilder::kSectionTable + 16, 0x4000);
    // The name needs no explicit terminator: it lies in the part that resize has just filled with
    // zeros.
    std::fill_n(b.bytes.begin() + ImageBuilder::kRaw + kName, 1000, 'A');
    b.Put32(ImageBuilder::kDirectory + 24, count);
    b.Put32(ImageBuilder::kDirectory + 32, ImageBuilder::kRva + kPointers);
    for (std::uint32_t i = 0; i < count; ++i)
        b.Put32(ImageBuilder::kRaw + kPointers + 4 * i, ImageBuilder::kRva + kName);
}

TEST(ReadPeExportsTest, ReadsTheDllNameAndEveryExportName)
{
    const ImageBuilder image("keltinst.dll", {"MsiInstall", "MsiSetSQUID", "InstallFunc"});
    PeExports exports;
    ASSERT_EQ(ReadPeExports(image.bytes, exports), PeExportsResult::Read);
    EXPECT_EQ(exports.dllName, "keltinst.dll");
    EXPECT_EQ(exports.names, (std::vector<std::string>{"MsiInstall", "MsiSetSQUID", "InstallFunc"}));
}

TEST(ReadPeExportsTest, AnImageWithoutExportDirectoryHasNoExports)
{
    ImageBuilder image("x.dll", {});
    // Both RVA and size are cleared, which is how a PE image says that it has no such directory;
    // this must not be reported as damage.
    image.Put32(ImageBuilder::kOptional + 112, 0);
    image.Put32(ImageBuilder::kOptional + 116, 0);
    PeExports exports;
    EXPECT_EQ(ReadPeExports(image.bytes, exports), PeExportsResult::NoExports);
    EXPECT_TRUE(exports.names.empty());
}

struct BrokenCase {
    // Becomes the suffix of the test's name, so it must be unique and made of letters and digits.
    const char* name;
    std::function<void(ImageBuilder&)> damage;
    PeExportsResult result;
};

class ReadPeExportsBrokenTest : public testing::TestWithParam<BrokenCase> {};

// Every offset and count comes from the image: each one pointed elsewhere or cut
// short gives a result, never a read past the buffer (the sanitizers watch).
TEST_P(ReadPeExportsBrokenTest, RefusesTheImage)
{
    // Two names let a case break the second pointer while the first stays good; the empty results
    // below then show that a name read before the failure is not left behind.
    ImageBuilder image("keltinst.dll", {"MsiInstall", "MsiSetSQUID"});
    GetParam().damage(image);
    PeExports exports;
    EXPECT_EQ(ReadPeExports(image.bytes, exports), GetParam().result);
    EXPECT_TRUE(exports.names.empty());
    EXPECT_TRUE(exports.dllName.empty());
}

using B = ImageBuilder;
// The result changes once the PE signature has been found: damage before that point gives
// NotAnImage, damage after it Malformed. Several values are chosen to overflow 32-bit arithmetic:
// 0x7FFFFFFF names of 4 bytes give 0xFFFFFFFC, and 0xFFFFFFF0 plus 24 wraps to 8.
// NamePointersPastSection stays small instead: 0x200 pointers need 0x800 bytes, more than the
// whole 0x400-byte section.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadPeExportsBrokenTest,
    testing::Values(
        BrokenCase{"Empty", [](B& b) { b.bytes.clear(); }, PeExportsResult::NotAnImage},
        BrokenCase{"TextFile", [](B& b) { b.bytes.assign({'h', 'e', 'l', 'l', 'o'}); }, PeExportsResult::NotAnImage},
        BrokenCase{"OnlyMz", [](B& b) { b.bytes.resize(2); }, PeExportsResult::NotAnImage},
        BrokenCase{"HeaderPointerPastEnd", [](B& b) { b.Put32(0x3C, 0xFFFFFFF0); }, PeExportsResult::NotAnImage},
        BrokenCase{"NoPeSignature", [](B& b) { b.bytes[B::kPe] = 'X'; }, PeExportsResult::NotAnImage},
        BrokenCase{"CutInFileHeader", [](B& b) { b.bytes.resize(B::kPe + 10); }, PeExportsResult::Malformed},
        BrokenCase{"CutInOptionalHeader", [](B& b) { b.bytes.resize(B::kOptional + 100); },
                   PeExportsResult::Malformed},
        BrokenCase{"UnknownMagic", [](B& b) { b.Put16(B::kOptional, 0x107); }, PeExportsResult::Malformed},
        BrokenCase{"OptionalHeaderTooSmallForDirectories", [](B& b) { b.Put16(B::kPe + 20, 112); },
                   PeExportsResult::Malformed},
        BrokenCase{"SectionTablePastEnd", [](B& b) { b.Put16(B::kPe + 6, 0xFFFF); }, PeExportsResult::Malformed},
        BrokenCase{"ExportDirectoryOutsideSections", [](B& b) { b.Put32(B::kOptional + 112, 0x9000); },
                   PeExportsResult::Malformed},
        BrokenCase{"RawDataPastEnd", [](B& b) { b.Put32(B::kSectionTable + 20, 0x7FFFFFF0); },
                   PeExportsResult::Malformed},
        BrokenCase{"DirectoryCutAtEnd", [](B& b) { b.bytes.resize(B::kDirectory + 20); },
                   PeExportsResult::Malformed},
        BrokenCase{"DllNameOutsideSections", [](B& b) { b.Put32(B::kDirectory + 12, 0x10); },
                   PeExportsResult::Malformed},
        BrokenCase{"TooManyNames", [](B& b) { b.Put32(B::kDirectory + 24, 0x7FFFFFFF); },
                   PeExportsResult::Malformed},
        BrokenCase{"NamePointersPastSection", [](B& b) { b.Put32(B::kDirectory + 24, 0x200); },
                   PeExportsResult::Malformed},
        BrokenCase{"NamePointerOutside", [](B& b) { b.Put32(B::kPointers + 4, 0xFFFFFFFF); },
                   PeExportsResult::Malformed},
        BrokenCase{"NameWithoutTerminator",
                   [](B& b) {
                       // The last name runs to the end of the file.
                       b.bytes.resize(B::kStrings + 0x20);
                       // The 13 skips "keltinst.dll" and its null, so the DLL name stays readable
                       // and the fill replaces the export names, terminators included.
                       std::fill(b.bytes.begin() + B::kStrings + 13, b.bytes.end(), 'A');
                       // The header goes on claiming 0x400 raw bytes, up to offset 0x600, while
                       // the buffer stops at 0x320.
                       b.Put32(B::kSectionTable + 16, 0x400);
                   },
                   PeExportsResult::Malformed},
        BrokenCase{"NameLongerThanLimit",
                   [](B& b) {
                       b.bytes.resize(0x200 + 0x1000, 'A');
                       b.Put32(B::kSectionTable + 16, 0x1000);
                       // RVA 0x1500 is file offset 0x700, inside the run of A's from 0x600 to
                       // 0x1200, so 2,816 of them follow from there.
                       b.Put32(B::kPointers + 4, B::kRva + 0x500);
                   },
                   PeExportsResult::Malformed},
        // 97 section headers fit in the file, but the loader takes at most 96.
        BrokenCase{"MoreSectionsThanTheLoaderTakes", [](B& b) { b.bytes.resize(0x2000); b.Put16(B::kPe + 6, 97); },
                   PeExportsResult::Malformed},
        BrokenCase{"NamesLongerThanTheCapTogether", [](B& b) { LongNames(b, 2048); }, PeExportsResult::Malformed}),
    [](const testing::TestParamInfo<BrokenCase>& param) { return param.param.name; });

TEST(ReadPeExportsTest, TakesTheLoadersLimitsExactly)
{
    ImageBuilder sections("keltinst.dll", {"MsiInstall"});
    // Makes room for the larger table, so that the file's length is not what decides: even 97
    // headers of 40 bytes from 0x188 would end at 0x10B0.
    sections.bytes.resize(0x2000);
    sections.Put16(ImageBuilder::kPe + 6, keltinst::core::kMaxPeSections);
    PeExports exports;
    EXPECT_EQ(ReadPeExports(sections.bytes, exports), PeExportsResult::Read);

    // 1,000 names of 1,000 characters: just under the cap of their total size.
    ImageBuilder names("keltinst.dll", {"MsiInstall", "MsiSetSQUID"});
    LongNames(names, 1000);
    // The same exports object already holds the first image's result. The count of exactly 1,000
    // below therefore also shows that a read replaces the old names instead of adding to them.
    ASSERT_EQ(ReadPeExports(names.bytes, exports), PeExportsResult::Read);
    EXPECT_EQ(exports.names.size(), 1000u);
}

}  // namespace
