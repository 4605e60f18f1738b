/*
 * Checks three small helpers for version and server data: removing quotes round a stored path,
 * building the name of a version string block, and counting translation pairs.
 */
#include "core/oem_info.h"

#include <gtest/gtest.h>

namespace {

using namespace keltinst::core;

TEST(StripServerPathQuotes, QuotedAndPlainPaths)
{
    struct Case {
        const wchar_t* stored;
        const wchar_t* path;
    };
    // A leading quote makes the first and the last character go, whatever the last one is: "ab
    // gives a. Without a leading quote the text stays as it is, quotes inside included.
    const Case cases[] = {
        {L"C:\\Engine\\server.exe", L"C:\\Engine\\server.exe"},
        {L"\"C:\\Program Files\\Engine\\server.exe\"", L"C:\\Program Files\\Engine\\server.exe"},
        {L"\"C:\\Engine\\server.exe\" /Automation", L"C:\\Engine\\server.exe\" /Automatio"},
        {L"\"C:\\Engine\\server.exe", L"C:\\Engine\\server.ex"},
        {L"\"\"", L""},
        {L"\"", L""},
        {L"\"ab", L"a"},
        {L"", L""},
        {L"C:\\a \"b\"", L"C:\\a \"b\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StripServerPathQuotes(c.stored), c.path);
}

TEST(VersionStringSubBlock, FourLowerCaseDigitsEach)
{
    EXPECT_EQ(VersionStringSubBlock(0x0409, 0x04B0, L"ProductName"), L"\\StringFileInfo\\040904b0\\ProductName");
    EXPECT_EQ(VersionStringSubBlock(0, 0, L"FileVersion"), L"\\StringFileInfo\\00000000\\FileVersion");
    EXPECT_EQ(VersionStringSubBlock(0xFFFF, 0xABCD, L""), L"\\StringFileInfo\\ffffabcd\\");
}

TEST(TranslationPairCount, PartialPairsDoNotCount)
{
    // A pair takes 4 bytes; 6 bytes are one pair and a rest that is ignored.
    EXPECT_EQ(TranslationPairCount(0), 0u);
    EXPECT_EQ(TranslationPairCount(2), 0u);
    EXPECT_EQ(TranslationPairCount(4), 1u);
    EXPECT_EQ(TranslationPairCount(6), 1u);
    EXPECT_EQ(TranslationPairCount(8), 2u);
}

}  // namespace
