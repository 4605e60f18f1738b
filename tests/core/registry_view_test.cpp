/*
 * Checks the registry helpers that classify a processor architecture, add the 32-bit or 64-bit
 * view flag to an access mask, and format a DWORD as text. The view test feeds the results of the
 * two classifiers into AddRegistryViewFlag, so it depends on the rules that the first test pins
 * down.
 */
#include "core/registry_view.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace keltinst::core;

// Contains neither view bit, so an expected mask shows directly what was added: 0x20219 has 0x200
// and 0x20119 has 0x100.
constexpr std::uint32_t kKeyRead = 0x20019;

TEST(RegistryView, SixtyFourBitArchitectures)
{
    struct Case {
        std::uint16_t architecture;
        bool native64;
        bool ia32OnWin64;
    };
    // Neighbouring and unknown numbers are listed so that a range check in place of exact values
    // fails.
    const Case cases[] = {
        {0, false, false},  {5, false, false},  {6, true, false},   {7, true, false},
        {8, false, false},  {9, true, false},   {10, false, true},  {12, false, false},
        {0xFFFF, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsNative64BitArchitecture(c.architecture), c.native64) << c.architecture;
        EXPECT_EQ(IsIa32OnWin64Architecture(c.architecture), c.ia32OnWin64) << c.architecture;
    }
}

TEST(RegistryView, ViewFlagByArchitectureAndSelector)
{
    struct Case {
        std::uint16_t architecture;
        int view;
        std::uint32_t access;
    };
    // Selector 1 adds 0x200 and 2 adds 0x100; other selectors, negative ones included, add
    // nothing. On a 32-bit system the mask stays as it was whatever the selector.
    const Case cases[] = {
        {9, 0, 0x20019},  {9, 1, 0x20219},  {9, 2, 0x20119},  {9, 3, 0x20019},  {9, -1, 0x20019},
        {10, 1, 0x20219}, {10, 2, 0x20119}, {6, 2, 0x20119},  {7, 1, 0x20219},
        {12, 1, 0x20019}, {12, 2, 0x20019}, {0, 1, 0x20019},  {0, 2, 0x20019},  {8, 2, 0x20019},
    };
    for (const Case& c : cases) {
        const bool windows64 = IsNative64BitArchitecture(c.architecture) || IsIa32OnWin64Architecture(c.architecture);
        EXPECT_EQ(AddRegistryViewFlag(kKeyRead, c.view, windows64), c.access)
            << "architecture " << c.architecture << ", view " << c.view;
    }
    // Bits the caller adds stay; a flag already there is not doubled.
    EXPECT_EQ(AddRegistryViewFlag(kKeyRead | 0x0004, 2, true), 0x2011Du);
    // The flag must be combined with OR: adding 0x200 a second time would give 0x20419.
    EXPECT_EQ(AddRegistryViewFlag(kKeyRead | kKeyWow64_32Key, 1, true), 0x20219u);
}

TEST(RegistryView, DwordTextWithinCapacity)
{
    struct Case {
        std::uint32_t value;
        std::size_t capacity;
        bool written;
        const wchar_t* text;
    };
    // The capacity includes the terminator: "0x" and eight digits need 11 characters, so 10 is
    // refused. A refusal still leaves an empty string, even with room for one character.
    const Case cases[] = {
        {0, 11, true, L"0x00000000"},       {255, 11, true, L"0x000000FF"},
        {42, 64, true, L"0x0000002A"},      {0xDEADBEEF, 11, true, L"0xDEADBEEF"},
        {255, 10, false, L""},              {255, 2, false, L""},
        {255, 1, false, L""},
    };
    for (const Case& c : cases) {
        // Four guard characters follow the stated capacity, to reveal a write beyond it.
        std::wstring buffer(c.capacity + 4, L'#');
        EXPECT_EQ(FormatRegistryDword(c.value, buffer.data(), c.capacity), c.written) << c.value;
        EXPECT_EQ(std::wstring(buffer.c_str()), c.text) << c.value << " in " << c.capacity;
        // Nothing beyond the capacity is touched.
        EXPECT_EQ(buffer.substr(c.capacity), L"####") << c.value << " in " << c.capacity;
    }
    EXPECT_FALSE(FormatRegistryDword(1, nullptr, 11));
}

}  // namespace
