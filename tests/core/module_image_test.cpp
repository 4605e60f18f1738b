/*
 * Checks the test that a file is a usable build of the module. ImageBuilder makes a small image in
 * memory with a given export list; ModuleImageProblem returns an empty text for a good one and
 * otherwise the end of a sentence on what is wrong. The cases damage one header field or drop
 * exports.
 */
#include "core/module_image.h"

#include "core/package_rules.h"

#include "pe_image_builder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using keltinst::core::ModuleImageProblem;
using kelttest::ImageBuilder;

std::vector<std::string> ModuleNames()
{
    std::vector<std::string> names;
    for (const keltinst::core::ModuleExport& entry : keltinst::core::ModuleExports())
        names.emplace_back(entry.name.begin(), entry.name.end());
    return names;
}

TEST(ModuleImageProblem, TakesAnX64DllWithEveryNameOfTheModule)
{
    // A name beyond the module's own does no harm.
    std::vector<std::string> names = ModuleNames();
    names.push_back("DllExtra");
    const ImageBuilder image("keltinst.dll", names, 0x1000);
    EXPECT_EQ(ModuleImageProblem(image.bytes), L"");
}

TEST(ModuleImageProblem, NamesWhatTheFileIsNot)
{
    struct Case {
        const char* name;
        std::function<void(ImageBuilder&)> damage;
        const wchar_t* problem;
    };
    using B = ImageBuilder;
    // The machine type follows the four-byte PE signature, hence kPe + 4: 0x14c is x86 and 0xAA64
    // is ARM64. The magic 0x10b marks a 32-bit optional header, and the characteristics at kPe +
    // 22 lack the DLL bit 0x2000 in 0x0022.
    const Case cases[] = {
        {"Text", [](B& b) { b.bytes.assign({'h', 'i'}); }, L"is not a PE image"},
        {"X86", [](B& b) { b.Put16(B::kPe + 4, 0x14c); }, L"is not a 64-bit (x64) image"},
        {"Arm64", [](B& b) { b.Put16(B::kPe + 4, 0xAA64); }, L"is not a 64-bit (x64) image"},
        {"Pe32", [](B& b) { b.Put16(B::kOptional, 0x10b); }, L"is not a 64-bit (x64) image"},
        {"Program", [](B& b) { b.Put16(B::kPe + 22, 0x0022); }, L"is not a DLL"},
        {"CutShort", [](B& b) { b.Put32(B::kDirectory + 32, 0xFFFFFF00); }, L"is a malformed image"},
    };
    for (const Case& c : cases) {
        // A fresh image for each case, so one damage does not carry into the next.
        ImageBuilder image("keltinst.dll", ModuleNames(), 0x1000);
        c.damage(image);
        EXPECT_EQ(ModuleImageProblem(image.bytes), c.problem) << c.name;
    }
}

TEST(ModuleImageProblem, NamesTheMissingExports)
{
    std::vector<std::string> names = ModuleNames();
    std::erase(names, "MsiSetSQUID");
    std::erase(names, "InstallFunc");
    const ImageBuilder image("keltinst.dll", names, 0x1000);
    // Two of 44 names are gone, which leaves 42, and the message lists both.
    EXPECT_EQ(ModuleImageProblem(image.bytes),
              L"exports 42 of the module's 44 names; missing: MsiSetSQUID, InstallFunc");
    EXPECT_NE(ModuleImageProblem(ImageBuilder("keltinst.dll", {}, 0x1000).bytes).find(L"exports 0 of"),
              std::wstring::npos);
}

}  // namespace
