// The cleanup's reading of whole INF files, as the module reads them: the
// strings first, then the filter lines, then the service binaries. A registry of
// one filter list stands in for the platform's.
#include "core/filter_list.h"
#include "core/inf_fields.h"
#include "core/inf_lines.h"
#include "core/inf_strings.h"
#include "core/text_case.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;
using keltinst::core::InfLineReader;
using keltinst::core::InfStrings;

// Runs one full pass over the bytes and hands each line to onLine in order.
template <typename OnLine>
void ForEachLine(const std::string& bytes, OnLine&& onLine)
{
    // A new reader for each pass, so that decoding starts again at the first byte, where a UTF-16
    // mark would stand.
    InfLineReader reader;
    reader.Feed(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    std::wstring_view line;
    while (reader.NextLine(line))
        onLine(line);
    // Delivers text after the last line end. Without this step the rows with no final line end
    // would lose their filter line.
    if (reader.FinishLine(line))
        onLine(line);
}

const std::wstring kKey = L"SYSTEM\\KeltTest\\Class";
// The s suffix keeps the zeros inside the value; built from a plain pointer, the string would end
// after partmgr.
const std::wstring kStored = L"partmgr\0keltflt\0volsnap\0\0"s;
const std::wstring kCleaned = L"partmgr\0volsnap\0\0"s;

// Begins with the untouched list, so an INF that matches nothing leaves kStored to compare with.
struct Outcome {
    std::wstring list = kStored;
    std::vector<std::wstring> binaries;
};

// Makes three passes over the same bytes. The strings must be complete before the filter lines are
// expanded, because [Strings] often stands at the end of an INF, after the lines that use its
// tokens.
Outcome Clean(const std::string& bytes)
{
    Outcome outcome;
    InfStrings strings;
    // Each line is offered, not just those of [Strings]; picking the section is left to AddLine.
    ForEachLine(bytes, [&](std::wstring_view line) { strings.AddLine(line); });
    std::vector<std::wstring> fields;
    ForEachLine(bytes, [&](std::wstring_view line) {
        keltinst::core::WalkFilterLine(line, strings, fields,
                                       [&](const std::wstring& key, const std::wstring& value,
                                           const std::wstring& name) -> std::size_t {
                                           // Registry names are not case-sensitive.
                                           if (!keltinst::core::EqualsIgnoringCase(key, kKey))
                                               return 2;
                                           // Reached only when the key is right. Key and value
                                           // name must both match before the list is touched, so a
                                           // line for another value changes nothing.
                                           if (!keltinst::core::EqualsIgnoringCase(value, L"UpperFilters"))
                                               return 3;
                                           // Works on the current list, so several filter lines in
                                           // one INF build on each other's removals.
                                           auto entries = keltinst::core::SplitFilterEntries(
                                               outcome.list.data(), outcome.list.size());
                                           // Writes back only after a real removal. For keltflt
                                           // the entries partmgr, volsnap and the closing empty
                                           // one remain, which join to kCleaned.
                                           if (keltinst::core::RemoveFilterName(entries, name) != 0)
                                               outcome.list = keltinst::core::JoinFilterEntries(entries);
                                           return 5;
                                       });
    });
    // Collects service binaries whether or not a filter was removed, in the order of their lines.
    ForEachLine(bytes, [&](std::wstring_view line) {
        if (keltinst::core::IsServiceBinaryLine(line))
            outcome.binaries.push_back(keltinst::core::ServiceBinaryName(line, fields));
    });
    return outcome;
}

// Encodes as UTF-16 little-endian behind the mark FF FE. A zero byte after each character is the
// right encoding only for plain ASCII text such as the INFs here.
std::string Utf16(const std::string& text)
{
    std::string bytes = "\xff\xfe";
    for (const char c : text) {
        bytes.push_back(c);
        bytes.push_back('\0');
    }
    return bytes;
}

// An INF of the lines, each ended by lineEnd.
std::string Inf(std::initializer_list<std::string> lines, const std::string& lineEnd = "\r\n")
{
    std::string text;
    for (const std::string& line : lines)
        text += line + lineEnd;
    return text;
}

// The expected binary is keltflt.sys: the directory part %12% is cut off with the backslash and
// needs no entry in [Strings].
const std::string kService = "ServiceBinary = %12%\\keltflt.sys";
// The fields are root, key, value name, flags and filter name; the rows replace one or more of the
// later ones by a token or another spelling.
const std::string kFilter = "HKLM, SYSTEM\\KeltTest\\Class, UpperFilters, 0x00010008, keltflt";
const std::string kStrings = "[Strings]";

struct InfCase {
    const char* label;
    // Raw file content, which may hold zero bytes in the UTF-16 rows.
    std::string bytes;
    // True expects kCleaned and the binary's name, false expects the stored list unchanged.
    bool removed;
};

TEST(CleanupReading, TakesTheDriverOutForEveryFormOfTheInfThatNamesIt)
{
    // The entry test=KeltTest serves %Test%, so token names ignore letter case, whereas %Drive%
    // does not find Driver. An entry under [Strings.0409] does not count as one of [Strings]. In
    // the last row the length 14 keeps the zeros of seven two-byte characters and substr(2) takes
    // off the mark; read without it, the key words are broken up by zeros and no line is
    // recognised.
    const InfCase cases[] = {
        {"cr lf", Inf({kService, kFilter}), true},
        {"lf", Inf({kService, kFilter}, "\n"), true},
        {"no final line end", Inf({kService}) + kFilter, true},
        {"lf, no final line end", kService + "\n" + kFilter, true},
        {"utf-16", Utf16(Inf({kService, kFilter})), true},
        {"utf-16, lf", Utf16(Inf({kService, kFilter}, "\n")), true},
        {"key words in other case",
         Inf({"servicebinary = %12%\\keltflt.sys", "hklm, system\\kelttest\\class, upperfilters, 0x00010008, keltflt"}),
         true},
        {"name in other case", Inf({kService, "HKLM, SYSTEM\\KeltTest\\Class, UpperFilters, 0x00010008, KELTFLT"}),
         true},
        {"token for the key",
         Inf({kService, "HKLM, %ClassKey%, UpperFilters, 0x00010008, keltflt", kStrings,
              "ClassKey = \"SYSTEM\\KeltTest\\Class\""}),
         true},
        {"token inside the key",
         Inf({kService, "HKLM, SYSTEM\\%Test%\\Class, UpperFilters, 0x00010008, keltflt", kStrings, "test=KeltTest"}),
         true},
        {"token for the value name",
         Inf({kService, "HKLM, SYSTEM\\KeltTest\\Class, %Filters%, 0x00010008, keltflt", kStrings,
              "Filters = UpperFilters"}),
         true},
        {"token for the filter name",
         Inf({kService, "HKLM, SYSTEM\\KeltTest\\Class, UpperFilters, 0x00010008, %Driver%", kStrings,
              "Driver = keltflt"}),
         true},
        {"strings before the line", Inf({kStrings, "Driver = keltflt", "[Install]", kService,
                                         "HKLM, SYSTEM\\KeltTest\\Class, UpperFilters, 0x00010008, %Driver%"}),
         true},
        {"unknown token", Inf({kService, "HKLM, SYSTEM\\KeltTest\\Class, UpperFilters, 0x00010008, %Drive%", kStrings,
                               "Driver = keltflt"}),
         false},
        {"token of another section", Inf({kService, "HKLM, SYSTEM\\KeltTest\\Class, UpperFilters, 0x00010008, %Driver%",
                                          "[Strings.0409]", "Driver = keltflt"}),
         false},
        {"name one character off", Inf({kService, "HKLM, SYSTEM\\KeltTest\\Class, UpperFilters, 0x00010008, keltflu"}),
         false},
        {"utf-16 without its mark",
         std::string("S\0e\0r\0v\0i\0c\0e\0", 14) + Utf16(Inf({kFilter})).substr(2), false},
    };
    for (const InfCase& c : cases) {
        const Outcome outcome = Clean(c.bytes);
        EXPECT_EQ(outcome.list, c.removed ? kCleaned : kStored) << c.label;
        // The binaries are compared only for rows with a removal; some of the other rows name a
        // service binary as well.
        if (c.removed) {
            EXPECT_EQ(outcome.binaries, std::vector<std::wstring>{L"keltflt.sys"}) << c.label;
        }
    }
}

}  // namespace
