#include "core/inf_fields.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using keltinst::core::CleanField;
using keltinst::core::DriverFileName;
using keltinst::core::IsFilterLine;
using keltinst::core::IsPlainFileName;
using keltinst::core::IsServiceBinaryLine;
using keltinst::core::SplitFields;

std::string Narrow(std::wstring_view text)
{
    return std::string(text.begin(), text.end());
}

struct SplitCase {
    const wchar_t* text;
    std::vector<std::wstring> fields;
};

TEST(SplitFields, KeepsInnerPiecesAndCutsTheLastCharacterOfTheLast)
{
    const SplitCase cases[] = {
        {L"HKLM,Key,Name,0x10008,keltflt\r", {L"HKLM", L"Key", L"Name", L"0x10008", L"keltflt"}},
        {L"HKLM,Key,Name,0x10008,keltflt", {L"HKLM", L"Key", L"Name", L"0x10008", L"keltfl"}},  // LF-only file
        {L"a,,b\r", {L"a", L"", L"b"}},
        {L",a\r", {L"", L"a"}},
        {L"a,b,", {L"a", L"b"}},
        {L"a,x", {L"a", L""}},
        {L"abc\r", {L"abc"}},
        {L"x", {L""}},
        {L"", {}},
        {L",", {L""}},
        {L",,", {L"", L""}},
    };
    for (const SplitCase& c : cases) {
        std::vector<std::wstring> fields;
        SplitFields(c.text, L',', fields);
        EXPECT_EQ(fields, c.fields) << Narrow(c.text);
    }
}

TEST(SplitFields, AppendsToWhatIsThere)
{
    std::vector<std::wstring> fields{L"old"};
    SplitFields(L"ServiceBinary = %12%\\keltflt.sys\r", L'=', fields);
    const std::vector<std::wstring> expected{L"old", L"ServiceBinary ", L" %12%\\keltflt.sys"};
    EXPECT_EQ(fields, expected);
}

TEST(CleanField, DropsOneLeadingBlankAndEveryQuote)
{
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L" keltflt", L"keltflt"},
        {L"  keltflt", L" keltflt"},
        {L" \"kelt flt\"", L"kelt flt"},
        {L"\"a\"b\"", L"ab"},
        {L"keltflt ", L"keltflt "},
        {L"\t\"x\"", L"\tx"},
        {L"", L""},
        {L" ", L""},
        {L"\"", L""},
    };
    for (const auto& [field, cleaned] : cases)
        EXPECT_EQ(CleanField(field), cleaned) << Narrow(field);
}

TEST(InfLineKinds, RecogniseTheKeyWordsInExactCaseOnly)
{
    EXPECT_TRUE(IsFilterLine(L"HKLM,Key,UpperFilters,0x10008,x"));
    EXPECT_TRUE(IsFilterLine(L"HKR,,LowerFilters,0x10008,x"));
    EXPECT_TRUE(IsFilterLine(L"; ClassUpperFilter in a comment"));
    EXPECT_FALSE(IsFilterLine(L"HKLM,Key,upperfilters,0x10008,x"));
    EXPECT_FALSE(IsFilterLine(L"HKLM,Key,UPPERFILTERS,0x10008,x"));
    EXPECT_TRUE(IsServiceBinaryLine(L"; ServiceBinary noted in a comment"));
    EXPECT_FALSE(IsServiceBinaryLine(L"servicebinary=x"));
}

TEST(DriverFileName, TakesTheTextAfterTheLastBackslash)
{
    EXPECT_EQ(DriverFileName(L"%12%\\keltflt.sys"), L"keltflt.sys");
    EXPECT_EQ(DriverFileName(L"a\\b\\c.sys"), L"c.sys");
    EXPECT_EQ(DriverFileName(L"keltflt.sys"), L"keltflt.sys");
    EXPECT_EQ(DriverFileName(L"dir\\"), L"");
}

TEST(IsPlainFileName, RefusesNamesThatLeaveTheDirectory)
{
    const std::pair<const wchar_t*, bool> cases[] = {
        {L"keltflt.sys", true},  {L"kelt flt.sys ; note", true}, {L"..sys", true},
        {L"", false},            {L".", false},                  {L"..", false},
        {L"../keltflt.sys", false}, {L"sub/keltflt.sys", false}, {L"C:keltflt.sys", false},
        {L"keltflt.sys:stream", false},
    };
    for (const auto& [name, plain] : cases)
        EXPECT_EQ(IsPlainFileName(name), plain) << Narrow(name);
}

// Splitting random lines and joining the fields again gives the line back, but for
// the final character the last piece loses.
TEST(SplitFields, RoundTripsRandomLines)
{
    std::mt19937 random(4242);
    const wchar_t alphabet[] = {L',', L'a', L'\r', L' ', L'"', L'\0'};
    for (int round = 0; round < 50000; ++round) {
        std::wstring line(random() % 12, L'a');
        for (wchar_t& c : line)
            c = alphabet[random() % (sizeof alphabet / sizeof alphabet[0])];
        std::vector<std::wstring> fields;
        SplitFields(line, L',', fields);
        std::wstring joined;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i != 0)
                joined.push_back(L',');
            joined += fields[i];
            EXPECT_LE(CleanField(fields[i]).size(), fields[i].size());
        }
        // The last piece loses its final character; a separator that ends the
        // text gives no field after it: either way one character goes.
        std::wstring expected = line;
        if (!expected.empty())
            expected.pop_back();
        ASSERT_EQ(joined, expected) << round;
    }
}

}  // namespace
