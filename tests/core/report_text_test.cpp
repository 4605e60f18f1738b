/*
 * Pins the exact text that XmlText, JsonString and JUnitXml write, and what ParseSha256Sums takes
 * or refuses. The escaping tests feed single strings with awkward characters and lengths. The
 * report tests fill a ReportSuite, through Suite() or by hand, and search the resulting XML for
 * whole fragments, so a changed attribute order or line break fails them. The checksum tests build
 * their lines with Digest() and look at the parsed entries or at the line of the refusal. The
 * tests share no state and can run in any order.
 */
#include "core/report_text.h"
#include "core/sha256_sums.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace keltinst::core;

// Goes on one character after a match, not the length of part, so overlapping matches count: "aa"
// occurs twice in "aaa".
std::size_t Occurrences(const std::wstring& text, const std::wstring& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::wstring::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

TEST(XmlText, EscapesAndDropsWhatXmlCannotHold)
{
    // A character that XML cannot hold becomes one question mark. Line breaks and tabs stay in
    // element text but become numeric references in an attribute, where an XML parser would
    // otherwise turn them into blanks. The explicit length 9 carries the text past its embedded
    // NUL.
    const struct {
        std::wstring in;
        bool attribute;
        std::wstring out;
    } cases[] = {
        {L"a<b>&\"c'", false, L"a&lt;b&gt;&amp;&quot;c&apos;"},
        {L"line\none\ttab\r", false, L"line\none\ttab\r"},
        {L"line\none\ttab\r", true, L"line&#10;one&#9;tab&#13;"},
        {std::wstring(L"nul\0bell\a", 9) + L"\x1b", false, L"nul?bell??"},
        {L"\xFFFE\xFFFF", false, L"??"},
        {L"lone \xD800 high, lone \xDC00 low", false, L"lone ? high, lone ? low"},
        {L"\xD83D\xDE00", false, L"\xD83D\xDE00"},  // a pair stays
        {L"Größe", false, L"Größe"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XmlText(c.in, c.attribute), c.out);
}

TEST(XmlText, CutsAtItsBoundWithoutSplittingAPair)
{
    // The bound counts input characters, and a text of exactly that length gets no mark. In the
    // third case a cut after four units would leave the high half of the pair alone, so the pair
    // goes as a whole and abc remains.
    EXPECT_EQ(XmlText(L"abcdef", false, 4), L"abcd [cut]");
    EXPECT_EQ(XmlText(L"abcd", false, 4), L"abcd");
    EXPECT_EQ(XmlText(L"abc\xD83D\xDE00", false, 4), L"abc [cut]");
    // An escape counts as the one character it stands for.
    EXPECT_EQ(XmlText(L"&&&&&", false, 4), L"&amp;&amp;&amp;&amp; [cut]");
    // A "<" grows to the four characters of its escape and the cut mark adds six, hence the factor
    // four and the ten.
    EXPECT_LE(XmlText(std::wstring(100000, L'<')).size(), kReportFieldMax * 4 + 10);
}

TEST(JsonString, EscapesQuotesBackslashesAndControls)
{
    EXPECT_EQ(JsonString(L"C:\\Kelt \"x\""), L"\"C:\\\\Kelt \\\"x\\\"\"");
    EXPECT_EQ(JsonString(std::wstring(L"a\0\n\x1f", 4)), L"\"a\\u0000\\u000a\\u001f\"");
    EXPECT_EQ(JsonString(L"lone \xDC00"), L"\"lone \\ufffd\"");
    EXPECT_EQ(JsonString(L"\xD83D\xDE00 ß"), L"\"\xD83D\xDE00 ß\"");
}

// Five scenarios that end in different ways: failed checks, not run, skipped, passed, and skipped
// because its step is proven on Windows alone. ReportCase{L"web"} sets just the name; the default
// result is reported as a case with no child element.
ReportSuite Suite()
{
    ReportSuite suite;
    suite.name = L"keltconform";
    suite.hostname = L"lab<1>";
    suite.timestamp = L"2027-01-03T16:25:01";
    suite.milliseconds = 12345;
    suite.properties = {{L"kit.version", L"12.5.1.0"}, {L"module.path", L"C:\\a \"b\"\\keltinst.dll"}};
    ReportCase failed;
    failed.name = L"settings";
    failed.result = ReportCase::Result::Failed;
    // The strings are step, check, expected, seen and log, in the order in which the XML labels
    // them.
    failed.AddFailure({L"step 2 (install settings.msi)", L"exit 0 (line 9)", L"0", L"1603", L"C:\\w\\step2.log"});
    failed.AddFailure({L"step 2 (install settings.msi)", L"reg 64 K V sz x (line 10)", L"sz x", L"absent\x01", L"C:\\w\\step2.log"});
    failed.skips = {L"step 3 (remove): the engine cannot"};
    failed.windowsOnly = {L"step 4 (device-add X): a stub here"};
    ReportCase notRun;
    notRun.name = L"squid";
    notRun.result = ReportCase::Result::NotRun;
    notRun.error = L"the run stopped: what settings changed could not all be put back";
    ReportCase skipped;
    skipped.name = L"host";
    skipped.result = ReportCase::Result::Skipped;
    skipped.skips = {L"step 1 (host A): no window", L"step 2 (host B): no window"};
    ReportCase windowsOnly;
    windowsOnly.name = L"device";
    windowsOnly.result = ReportCase::Result::Skipped;
    windowsOnly.windowsOnly = {L"step 1 (device-add X): a stub here"};
    suite.cases = {failed, notRun, skipped, ReportCase{L"web"}, windowsOnly};
    return suite;
}

TEST(JUnitXml, AFailureEntryPerFailedCheckAndAnErrorPerScenarioNotRun)
{
    const std::wstring xml = JUnitXml(Suite());
    // failures counts scenarios, not checks: settings has two failed checks and adds one. The
    // error is squid, the two skipped are host and device, and 12345 milliseconds become 12.345
    // seconds.
    EXPECT_NE(xml.find(L"tests=\"5\" failures=\"1\" errors=\"1\" skipped=\"2\" time=\"12.345\" "
                       L"timestamp=\"2027-01-03T16:25:01\" hostname=\"lab&lt;1&gt;\""),
              std::wstring::npos)
        << std::string(xml.begin(), xml.end());
    EXPECT_EQ(Occurrences(xml, L"<failure "), 2u);
    EXPECT_NE(xml.find(L"<failure message=\"step 2 (install settings.msi): reg 64 K V sz x (line 10)\" type=\"check\">"
                       L"step: step 2 (install settings.msi)\ncheck: reg 64 K V sz x (line 10)\nexpected: sz x\n"
                       L"seen: absent?\nlog: C:\\w\\step2.log</failure>"),
              std::wstring::npos);
    EXPECT_NE(xml.find(L"<testcase classname=\"keltconform\" name=\"squid\" time=\"0.000\">\n    <error message=\"the "
                       L"run stopped: what settings changed could not all be put back\" type=\"not run\"/>"),
              std::wstring::npos);
    // A skipped step is in the output of a scenario whose checks count; a
    // scenario of which nothing ran is skipped whole.
    EXPECT_NE(xml.find(L"<system-out>skipped: step 3 (remove): the engine cannot\nproven only on Windows, not run here: "
                       L"step 4 (device-add X): a stub here\n</system-out>"),
              std::wstring::npos);
    EXPECT_EQ(Occurrences(xml, L"<skipped "), 2u);
    EXPECT_NE(xml.find(L"<skipped message=\"proven only on Windows: step 1 (device-add X): a stub here\"/>"),
              std::wstring::npos);
    EXPECT_NE(xml.find(L"<skipped message=\"step 1 (host A): no window; step 2 (host B): no window\"/>"),
              std::wstring::npos);
    EXPECT_NE(xml.find(L"<property name=\"module.path\" value=\"C:\\a &quot;b&quot;\\keltinst.dll\"/>"),
              std::wstring::npos);
    EXPECT_NE(xml.find(L"<testcase classname=\"keltconform\" name=\"web\" time=\"0.000\">\n  </testcase>"),
              std::wstring::npos);
}

TEST(JUnitXml, FailedChecksPastTheBoundsAreCounted)
{
    ReportSuite suite;
    suite.name = L"keltconform";
    ReportCase many;
    many.name = L"many";
    many.result = ReportCase::Result::Failed;
    // Five more than a case keeps: AddFailure drops those and counts them in failuresNotKept.
    for (std::size_t i = 0; i < kReportFailuresMax + 5; ++i)
        many.AddFailure({L"step 1", L"check " + std::to_wstring(i), std::wstring(10000, L'x'), L"y", L"l"});
    EXPECT_EQ(many.failures.size(), kReportFailuresMax);
    EXPECT_EQ(many.failuresNotKept, 5u);
    // One copy more than the suite's bound has room for. With kReportFailuresMax at 100 and
    // dividing the suite's bound, the last copy finds no room left: its 100 kept failures and the
    // 5 not kept give the 105 expected below.
    for (std::size_t i = 0; i < kReportSuiteFailuresMax / kReportFailuresMax + 1; ++i)
        suite.cases.push_back(many);
    const std::wstring xml = JUnitXml(suite);
    EXPECT_EQ(Occurrences(xml, L"type=\"check\""), kReportSuiteFailuresMax);
    EXPECT_NE(xml.find(L"<failure message=\"5 more failed checks, not written\" type=\"bound\"/>"), std::wstring::npos);
    EXPECT_NE(xml.find(L"<failure message=\"105 more failed checks, not written\" type=\"bound\"/>"), std::wstring::npos);
    EXPECT_LT(xml.size(), (kReportSuiteFailuresMax + 100) * (kReportFieldMax + 200));
}

std::string Digest(char c)
{
    // 64 equal hex digits make 32 equal bytes, so a test may look at whichever byte it likes: 'a'
    // gives 0xaa, 'F' gives 0xff.
    return std::string(64, c);
}

TEST(ParseSha256Sums, ReadsWhatSha256sumWrites)
{
    std::vector<Sha256Sum> sums;
    Sha256SumsError error;
    // The first line has the text form, two blanks before the path; the second has the binary
    // form, a blank and a star, with upper-case digits and CR LF. The empty last line adds no
    // entry.
    const std::string text = Digest('a') + "  keltconform.exe\n" + Digest('F') + " *scenarios/host.scn\r\n\n";
    ASSERT_TRUE(ParseSha256Sums(text, sums, error)) << error.message;
    ASSERT_EQ(sums.size(), 2u);
    EXPECT_EQ(sums[0].path, "keltconform.exe");
    EXPECT_EQ(sums[0].digest[0], 0xaa);
    EXPECT_EQ(sums[1].path, "scenarios/host.scn");
    EXPECT_EQ(sums[1].digest[31], 0xff);
}

TEST(ParseSha256Sums, RefusesWhatNamesNoFileOfTheKit)
{
    const struct {
        std::string text;
        std::size_t line;
    } cases[] = {
        {Digest('a') + "  ../outside.txt\n", 1},
        {Digest('a') + "  a/./b\n", 1},
        {Digest('a') + "  /etc/passwd\n", 1},
        {Digest('a') + "  C:/x\n", 1},
        {Digest('a') + "  a\\..\\b\n", 1},
        {Digest('a') + "  a//b\n", 1},
        {Digest('a') + "  .../x\n", 1},
        {Digest('a') + "  scenarios/a.scn.\n", 1},
        {Digest('a') + "  scenarios /a.scn\n", 1},
        {Digest('a') + "  \n", 1},
        {Digest('a') + " x\n", 1},
        {Digest('g') + "  x\n", 1},
        {std::string(63, 'a') + "  x\n", 1},
        {Digest('a') + "  x\n" + Digest('b') + "  X\n", 2},
        {Digest('a') + "  x\x01y\n", 1},
        {Digest('a') + "  " + std::string(kSha256SumsMaxPath + 1, 'p') + "\n", 1},
    };
    for (const auto& c : cases) {
        std::vector<Sha256Sum> sums;
        Sha256SumsError error;
        EXPECT_FALSE(ParseSha256Sums(c.text, sums, error)) << c.text;
        EXPECT_EQ(error.line, c.line) << c.text;
        EXPECT_FALSE(error.message.empty());
        // Holds for the x and X case too, whose first line is good by itself: a refusal hands out
        // no partial list.
        EXPECT_TRUE(sums.empty());
    }
    std::vector<Sha256Sum> sums;
    Sha256SumsError error;
    // One byte over the size bound, of newlines alone, so no entry in the text is malformed.
    EXPECT_FALSE(ParseSha256Sums(std::string(kSha256SumsMaxBytes + 1, '\n'), sums, error));
}

}  // namespace
