/*
 * Tests the string table of an INF file, which is filled line by line and then used to replace
 * %name% tokens in a field. AddLine keeps track of the section it is in, so the lines must come in
 * file order and the section head before its entries. Resolve either replaces the whole field's
 * tokens or returns the field unchanged. The second test drives the table past its limits on field
 * length, total characters and entries.
 */
#include "core/inf_strings.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using keltinst::core::InfStrings;

// Feeds the lines in order to one table, as a reader of the file would.
InfStrings StringsOf(std::initializer_list<const wchar_t*> lines)
{
    InfStrings strings;
    for (const wchar_t* line : lines)
        strings.AddLine(line);
    return strings;
}

TEST(InfStrings, ResolvesTokensFromTheFirstStringsSection)
{
    // The lines end in a carriage return, as when a file is split at line feeds alone; it must not
    // become part of a value. The section head has spaces, another letter case and a comment.
    const InfStrings strings = StringsOf({
        L"[Version]\r",
        L"Key = not a string\r",
        L" [ strings ] ; the strings\r",
        L"; a comment\r",
        L"ClassKey = SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e967-e325-11ce-bfc1-08002be10318}\r",
        L"FilterName=\"kelt flt\" ; quoted\r",
        L"Quoted = \"say \"\"hi\"\"\"\r",
        L"Value = UpperFilters ; comment\r",
        L"value = second of the same key\r",
        L"Empty =\r",
        L"no equals sign\r",
        L"[Strings.0409]\r",
        L"Late = from another section\r",
        L"[Strings]\r",
        L"Later = from the second Strings section\r",
    });
    // Value is UpperFilters because the first of two equal keys wins. A doubled percent sign gives
    // one, so %%Value%% comes out as %Value% and is not replaced again.
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"%ClassKey%", L"SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e967-e325-11ce-bfc1-08002be10318}"},
        {L"%CLASSKEY%", L"SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e967-e325-11ce-bfc1-08002be10318}"},
        {L"%FilterName%", L"kelt flt"},
        {L"%quoted%", L"say \"hi\""},
        {L"%Value%", L"UpperFilters"},
        {L"pre%Value%post", L"preUpperFilterspost"},
        {L"%Value%%Value%", L"UpperFiltersUpperFilters"},
        {L"100%%", L"100%"},
        {L"%%Value%%", L"%Value%"},
        {L"%Empty%x", L"x"},
        {L"plain", L"plain"},
        // Unknown tokens and an open % leave the whole field as it is.
        {L"%Key%", L"%Key%"},
        {L"%Late%", L"%Late%"},
        {L"%Later%", L"%Later%"},
        {L"%Value%\\%Unknown%", L"%Value%\\%Unknown%"},
        {L"%Value", L"%Value"},
        {L"%Value%\\%", L"%Value%\\%"},
    };
    for (const auto& [field, resolved] : cases)
        EXPECT_EQ(strings.Resolve(field), resolved) << std::string(field, field + wcslen(field));
    // ClassKey, FilterName, Quoted, Value and Empty: the repeated key, the line without an equals
    // sign and the later sections add nothing.
    EXPECT_EQ(strings.size(), 5u);
}

// Entries beyond the capacities are not kept, and a result over the field's
// capacity leaves the field as it is: memory stays bounded on any INF.
TEST(InfStrings, StaysWithinItsCapacities)
{
    InfStrings strings;
    strings.AddLine(L"[Strings]");
    // Half the field capacity, so two tokens just fit and one more character goes over.
    const std::wstring big(InfStrings::kFieldCapacity / 2, L'v');
    strings.AddLine(L"Big = " + big);
    strings.AddLine(L"Huge = " + std::wstring(InfStrings::kCapacity, L'h'));
    EXPECT_EQ(strings.Resolve(L"%Big%"), big);
    EXPECT_EQ(strings.Resolve(L"%Big%%Big%"), big + big);
    EXPECT_EQ(strings.Resolve(L"%Big%%Big%x"), L"%Big%%Big%x");
    EXPECT_EQ(strings.Resolve(L"%Huge%"), L"%Huge%");

    // Values count toward the character capacity: of values of 30,000
    // characters, those that fit under it are kept, the rest are not.
    InfStrings longValues;
    longValues.AddLine(L"[Strings]");
    const std::wstring value(30000, L'w');
    // An entry counts its three-character key and its 30,000-character value, 30,003 in all.
    // Starting at k10 keeps the keys at that length, on which the division relies.
    const std::size_t fitting = InfStrings::kCapacity / (value.size() + 3);  // keys k10 to k99
    // Offers twice as many entries as fit, so about half must be turned away.
    for (std::size_t i = 10; i < 10 + 2 * fitting; ++i)
        longValues.AddLine(L"k" + std::to_wstring(i) + L"=" + value);
    EXPECT_EQ(longValues.size(), fitting);
    EXPECT_TRUE(longValues.Resolve(L"%k10%") == value);
    const std::wstring beyond = L"%k" + std::to_wstring(10 + fitting) + L"%";
    EXPECT_TRUE(longValues.Resolve(beyond) == beyond) << "a value beyond the capacity was kept";

    InfStrings many;
    many.AddLine(L"[Strings]");
    // Runs one past the capacity: the key numbered kEntryCapacity is the first that is not kept,
    // and its token stays as it is.
    for (std::size_t i = 0; i <= InfStrings::kEntryCapacity; ++i)
        many.AddLine(L"k" + std::to_wstring(i) + L"=v");
    EXPECT_EQ(many.size(), InfStrings::kEntryCapacity);
    EXPECT_EQ(many.Resolve(L"%k0%"), L"v");
    EXPECT_EQ(many.Resolve(L"%k" + std::to_wstring(InfStrings::kEntryCapacity) + L"%"),
              L"%k" + std::to_wstring(InfStrings::kEntryCapacity) + L"%");
}

}  // namespace
