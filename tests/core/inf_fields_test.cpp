/*
 * Tests the small steps that take an INF line apart: recognising its kind by key words, splitting
 * it at a separator, cleaning a field, and reducing a path to a file name that stays in its
 * directory. The tables record exact results for odd input such as empty fields, stray carriage
 * returns and quotes. A random run at the end checks that splitting loses nothing beyond one final
 * character.
 */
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
using keltinst::core::NamesLocalMachine;
using keltinst::core::SplitFields;

// Serves only the failure messages; characters outside ASCII do not survive it.
std::string Narrow(std::wstring_view text)
{
    return std::string(text.begin(), text.end());
}

struct SplitCase {
    const wchar_t* text;
    std::vector<std::wstring> fields;
};

TEST(SplitFields, KeepsInnerPiecesAndCutsOnlyACarriageReturnOffTheLast)
{
    // Only one carriage return goes, and only from the last piece: a\r,b\r\r gives a\r and b\r. A
    // separator at the very end opens no further field, so a,b, gives two, but a,b,\r gives three
    // because the carriage return is itself a last piece that becomes empty.
    const SplitCase cases[] = {
        {L"HKLM,Key,Name,0x10008,keltflt\r", {L"HKLM", L"Key", L"Name", L"0x10008", L"keltflt"}},
        {L"HKLM,Key,Name,0x10008,keltflt", {L"HKLM", L"Key", L"Name", L"0x10008", L"keltflt"}},  // LF-only file
        {L"a,,b\r", {L"a", L"", L"b"}},
        {L",a\r", {L"", L"a"}},
        {L"a,b,", {L"a", L"b"}},
        {L"a,b,\r", {L"a", L"b", L""}},
        {L"a,x", {L"a", L"x"}},
        {L"a\r,b\r\r", {L"a\r", L"b\r"}},
        {L"abc\r", {L"abc"}},
        {L"abc", {L"abc"}},
        {L"x", {L"x"}},
        {L"\r", {L""}},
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
    // The old entry must stay in front. A caller that reuses the vector for another line has to
    // clear it first.
    std::vector<std::wstring> fields{L"old"};
    SplitFields(L"ServiceBinary = %12%\\keltflt.sys\r", L'=', fields);
    // Blanks around the equals sign stay in the fields; removing them is not the splitter's task.
    const std::vector<std::wstring> expected{L"old", L"ServiceBinary ", L" %12%\\keltflt.sys"};
    EXPECT_EQ(fields, expected);
}

TEST(CleanField, DropsOneLeadingBlankAndEveryQuote)
{
    // Just one space is dropped, and only in front, so two leading spaces leave one and a trailing
    // space stays. A tab is no blank here. Quotes go wherever they stand, and the space inside
    // "kelt flt" is kept.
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

TEST(InfLineKinds, RecogniseTheKeyWordsInAnyLetterCase)
{
    // The key word may stand anywhere, in a comment line too, and ClassUpperFilter shows that the
    // final s is not needed. A blank inside the word breaks it.
    const std::pair<const wchar_t*, bool> filterLines[] = {
        {L"HKLM,Key,UpperFilters,0x10008,x", true},  {L"HKR,,LowerFilters,0x10008,x", true},
        {L"; ClassUpperFilter in a comment", true}, {L"HKLM,Key,upperfilters,0x10008,x", true},
        {L"HKLM,Key,UPPERFILTERS,0x10008,x", true}, {L"hklm,key,classlowerfilters,0,x", true},
        {L"HKLM,Key,UpperFiltr,0x10008,x", false},  {L"HKLM,Key,Upper Filters,0x10008,x", false},
        // A dotless i upper-cases to I, but not here: no letter leads from outside ASCII into it.
        {L"HKLM,Key,Upperf\x0131lters,0x10008,x", false},
    };
    for (const auto& [line, filter] : filterLines)
        EXPECT_EQ(IsFilterLine(line), filter) << Narrow(line);
    EXPECT_TRUE(IsServiceBinaryLine(L"; ServiceBinary noted in a comment"));
    EXPECT_TRUE(IsServiceBinaryLine(L"servicebinary=x"));
    EXPECT_TRUE(IsServiceBinaryLine(L"SERVICEBINARY=x"));
    EXPECT_FALSE(IsServiceBinaryLine(L"Service Binary=x"));
    EXPECT_TRUE(NamesLocalMachine(L"HKLM"));
    EXPECT_TRUE(NamesLocalMachine(L"hklm"));
    // Leading blanks do not hide the root name, so the field can be tested before it is cleaned.
    EXPECT_TRUE(NamesLocalMachine(L"  HkLm"));
    EXPECT_FALSE(NamesLocalMachine(L"HKCU"));
}

TEST(DriverFileName, TakesTheTextAfterTheLastBackslash)
{
    EXPECT_EQ(DriverFileName(L"%12%\\keltflt.sys"), L"keltflt.sys");
    EXPECT_EQ(DriverFileName(L"a\\b\\c.sys"), L"c.sys");
    EXPECT_EQ(DriverFileName(L"keltflt.sys"), L"keltflt.sys");
    // A path that ends in a backslash gives an empty name, which IsPlainFileName refuses.
    EXPECT_EQ(DriverFileName(L"dir\\"), L"");
}

TEST(IsPlainFileName, RefusesNamesThatLeaveTheDirectory)
{
    // Only the exact names . and .. are refused for their dots, so ..sys passes. A slash could
    // lead to another directory, and a colon could name a drive or a file stream. Blanks and a
    // trailing note do not matter.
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
// a final carriage return and a final separator.
TEST(SplitFields, RoundTripsRandomLines)
{
    std::mt19937 random(4242);
    // Includes the zero character, which must count as ordinary text and not end the line.
    const wchar_t alphabet[] = {L',', L'a', L'\r', L' ', L'"', L'\0'};
    for (int round = 0; round < 50000; ++round) {
        // Lengths from 0 to 11, so the empty line, which gives no fields at all, comes up too.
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
            // Cleaning only takes characters away, so a field can never grow.
            EXPECT_LE(CleanField(fields[i]).size(), fields[i].size());
        }
        // The last piece loses a final carriage return; a separator that ends
        // the text gives no field after it.
        std::wstring expected = line;
        // At most one character is cut, so the branches must exclude each other. The line a\r,
        // loses its comma and keeps the carriage return, which belongs to an inner piece; a,\r
        // loses the carriage return and keeps the comma, since an empty last field follows it.
        if (!expected.empty() && expected.back() == L',')
            expected.pop_back();
        else if (!expected.empty() && expected.back() == L'\r')
            expected.pop_back();
        ASSERT_EQ(joined, expected) << round;
    }
}

}  // namespace
