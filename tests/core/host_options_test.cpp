// The setup host's command line, parsed natively: what each form yields, and
// every malformed line refused with its message before anything is loaded.
#include "host/host_options.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using kelthost::HostOptions;
using kelthost::IsHostEntryPoint;
using kelthost::ParseHostOptions;
using Properties = std::vector<std::pair<std::wstring, std::wstring>>;
using Arguments = std::vector<std::optional<std::wstring>>;

// One command line and what it must yield. The fields after error have defaults, so a refused row
// can end with its message.
struct ParseCase {
    // Used as the test's name, so it may hold no blanks or punctuation.
    const char* name;
    // Starts with the first real argument; the program's own name is not part of it.
    std::vector<const wchar_t*> argv;
    bool accepted;
    std::wstring error;  // when refused
    std::wstring exportName = {};
    // An entry without a value stands for --null, which differs from an empty string.
    Arguments arguments = {};
    Properties properties = {};
    // Unset when the line has no --data; EmptyDataIsGiven shows that an empty text after --data
    // counts as given.
    std::optional<std::wstring> data = std::nullopt;
};

class ParseHostOptionsTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseHostOptionsTest, ParsesOrRefuses)
{
    const ParseCase& c = GetParam();
    HostOptions options;
    std::wstring error;
    // Stops here on a wrong verdict, since the checks below would then compare against the wrong
    // kind of row. An empty argv passes a count of 0.
    ASSERT_EQ(ParseHostOptions(static_cast<int>(c.argv.size()), c.argv.data(), options, error), c.accepted);
    // Checked for accepted lines as well: these must leave the message empty.
    EXPECT_EQ(error, c.error);
    // After a refusal the contents of options are not tested, so callers should not rely on them.
    if (!c.accepted)
        return;
    EXPECT_EQ(options.exportName, c.exportName);
    EXPECT_EQ(options.arguments, c.arguments);
    EXPECT_EQ(options.properties, c.properties);
    EXPECT_EQ(options.data, c.data);
}

// In OptionsAnywhere, B=c=d splits at its first equals sign into B and c=d, the properties keep
// the order of the line, and the last --data wins. An empty value as in E= is accepted, but an
// empty name as in =1 is refused. In OnlyOptions the text <a> is used up as the value of --data,
// so no export name is left.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, ParseHostOptionsTest,
    testing::Values(
        ParseCase{"HostEntryPointWithTwoArguments", {L"InstallFunc", L"C:\\d\\kelt.inf", L"*KeltDisk"}, true, L"",
                  L"InstallFunc", {L"C:\\d\\kelt.inf", L"*KeltDisk"}},
        ParseCase{"NullArgument", {L"UninstallFunc", L"--null", L"*KeltDisk"}, true, L"", L"UninstallFunc",
                  {std::nullopt, L"*KeltDisk"}},
        ParseCase{"CustomActionWithoutArguments", {L"MsiSetSQUID"}, true, L"", L"MsiSetSQUID"},
        // Options may stand anywhere; a later --data replaces an earlier one; a
        // property value may hold "=" and be empty.
        ParseCase{"OptionsAnywhere",
                  {L"--property", L"A=1", L"MsiInstall", L"--data", L"<x>", L"--property", L"B=c=d", L"--property",
                   L"E=", L"--data", L"<a.inf><*hw>"},
                  true, L"", L"MsiInstall", {}, {{L"A", L"1"}, {L"B", L"c=d"}, {L"E", L""}}, L"<a.inf><*hw>"},
        ParseCase{"EmptyDataIsGiven", {L"--data", L"", L"MsiInstall"}, true, L"", L"MsiInstall", {}, {}, L""},
        ParseCase{"NothingAtAll", {}, false, L"no export name"},
        ParseCase{"OnlyOptions", {L"--data", L"<a>"}, false, L"no export name"},
        ParseCase{"HostEntryPointWithOneArgument", {L"InstallFunc", L"onlyone"}, false,
                  L"InstallFunc takes two arguments"},
        ParseCase{"HostEntryPointWithThreeArguments", {L"InstallFunc", L"a", L"b", L"c"}, false,
                  L"InstallFunc takes two arguments"},
        ParseCase{"CustomActionWithAnArgument", {L"MsiInstall", L"extra"}, false, L"MsiInstall takes no arguments"},
        ParseCase{"PropertyWithoutEquals", {L"--property", L"NOVALUE", L"MsiInstall"}, false,
                  L"--property needs NAME=VALUE, not \"NOVALUE\""},
        ParseCase{"PropertyWithoutName", {L"--property", L"=1", L"MsiInstall"}, false,
                  L"--property needs NAME=VALUE, not \"=1\""},
        ParseCase{"PropertyWithoutValue", {L"MsiInstall", L"--property"}, false, L"--property needs a value"},
        ParseCase{"DataWithoutValue", {L"MsiInstall", L"--data"}, false, L"--data needs a value"}),
    [](const testing::TestParamInfo<ParseCase>& param) { return std::string(param.param.name); });

// The ending decides how many arguments an export takes: two for a host entry point, none for the
// others.
TEST(IsHostEntryPoint, NamesEndingInFuncBeyondTheSuffix)
{
    EXPECT_TRUE(IsHostEntryPoint(L"InstallFunc"));
    EXPECT_TRUE(IsHostEntryPoint(L"UninstallHinfSectionFunc"));
    // The suffix alone is refused because nothing stands before it.
    EXPECT_FALSE(IsHostEntryPoint(L"Func"));
    EXPECT_FALSE(IsHostEntryPoint(L"MsiInstall"));
    // Func occurs here but does not end the name.
    EXPECT_FALSE(IsHostEntryPoint(L"InstallFunction"));
    // The comparison is case-sensitive, unlike the key words of an INF.
    EXPECT_FALSE(IsHostEntryPoint(L"installfunc"));
}

}  // namespace
