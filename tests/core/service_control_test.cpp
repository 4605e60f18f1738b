/*
 * Checks how a service's command line is built, which failed stop requests still count as success,
 * and which error codes mean that a service is absent. Tables of cases drive the command line and
 * stop failure tests, and single tests cover the limits that a table row cannot hold. The
 * functions take plain strings and numbers, so no service is installed, started or stopped here.
 * Error codes and service states are written as raw numbers, which pins the values themselves and
 * not the constants' names.
 */
#include "core/service_control.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using keltinst::core::BuildQuotedCommandLine;
using keltinst::core::IsAbsentServiceError;
using keltinst::core::IsAcceptedStopFailure;
using keltinst::core::IsQuotablePath;

struct CommandLineCase {
    const char* label;
    std::wstring path;
    std::wstring arguments;
    // Counts wide characters, terminator included: "ab" /S with its quotes has 7 characters, so 8
    // is the smallest capacity that holds it, and a path one letter longer is refused.
    std::size_t capacity;
    bool built;
    std::wstring line;  // expected content ("" when not built)
};

class CommandLineTest : public testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineTest, QuotesThePathAndAppendsTheSwitch)
{
    const CommandLineCase& c = GetParam();
    // One guard character past the capacity shows any write beyond it.
    std::vector<wchar_t> buffer(c.capacity + 1, L'#');
    EXPECT_EQ(BuildQuotedCommandLine(c.path, c.arguments, buffer.data(), c.capacity), c.built);
    // A refused line must still leave an empty string: the buffer starts full of '#', so the call
    // itself has to write the terminator.
    EXPECT_EQ(std::wstring(buffer.data()), c.line);
    EXPECT_EQ(buffer[c.capacity], L'#');
    // Starts at the terminator and wants zeros up to the capacity, so neither filler nor part of a
    // refused line may remain. For a refused case the expected line is empty and the check covers
    // the whole buffer from position 0.
    for (std::size_t i = c.line.size(); i < c.capacity; ++i)
        ASSERT_EQ(buffer[i], L'\0') << "position " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CommandLineTest,
    testing::Values(
        CommandLineCase{"plain", L"C:\\svc.exe", L"/Service", 64, true, L"\"C:\\svc.exe\" /Service"},
        CommandLineCase{"spaces", L"C:\\Program Files\\Kelt\\svc.exe", L"/UnregServer", 64, true,
                        L"\"C:\\Program Files\\Kelt\\svc.exe\" /UnregServer"},
        CommandLineCase{"empty path", L"", L"/Service", 64, true, L"\"\" /Service"},
        // A quote would close the program name early: the rest would become
        // arguments, or name another program.
        CommandLineCase{"quote inside", L"C:\\a\" /evil \"C:\\b.exe", L"/Service", 64, false, L""},
        CommandLineCase{"quote at end", L"C:\\svc.exe\"", L"/Service", 64, false, L""},
        CommandLineCase{"lone quote", L"\"", L"/Service", 64, false, L""},
        CommandLineCase{"exactly fits", L"ab", L"/S", 8, true, L"\"ab\" /S"},
        CommandLineCase{"one too long", L"abc", L"/S", 8, false, L""},
        CommandLineCase{"path longer than capacity", std::wstring(20, L'x'), L"/S", 8, false, L""},
        CommandLineCase{"switch longer than capacity", L"a", std::wstring(20, L'x'), 8, false, L""}),
    [](const testing::TestParamInfo<CommandLineCase>& param) {
        // gtest accepts only letters, digits and underscores in these names and wants them unique,
        // so labels must use no other punctuation than spaces and must differ from each other.
        std::string name;
        for (const char* p = param.param.label; *p != '\0'; ++p)
            name += (*p == ' ') ? '_' : *p;
        return name;
    });

TEST(CommandLine, FullCapacityTakesTheLongestLine)
{
    const std::size_t capacity = keltinst::core::kCommandLineChars;
    std::vector<wchar_t> buffer(capacity);
    // The 4 stands for two quotes, the space between path and switch, and the terminator; the 8 is
    // the length of /Service. The line then has capacity - 1 characters, the longest that leaves
    // room for the terminator.
    const std::wstring path(capacity - 4 - 8, L'p');
    ASSERT_TRUE(BuildQuotedCommandLine(path, L"/Service", buffer.data(), capacity));
    EXPECT_EQ(std::wstring(buffer.data()).size(), capacity - 1);
    // One more path character would take the terminator's place, so the line is refused rather
    // than cut short.
    EXPECT_FALSE(BuildQuotedCommandLine(path + L"p", L"/Service", buffer.data(), capacity));
}

TEST(CommandLine, NullOrEmptyTargetIsRefused)
{
    EXPECT_FALSE(BuildQuotedCommandLine(L"a", L"b", nullptr, 10));
    wchar_t one = L'#';
    // With a capacity of 0 not even a terminator may be written, though the pointer is valid; the
    // untouched '#' proves it.
    EXPECT_FALSE(BuildQuotedCommandLine(L"a", L"b", &one, 0));
    EXPECT_EQ(one, L'#');
}

TEST(CommandLine, QuotablePath)
{
    EXPECT_TRUE(IsQuotablePath(L"C:\\Program Files\\svc.exe"));
    // An empty path passes because the check looks for quotes, not for a usable path; this agrees
    // with the "empty path" row, which builds a line starting with two quotes.
    EXPECT_TRUE(IsQuotablePath(L""));
    EXPECT_FALSE(IsQuotablePath(L"C:\\x\"y"));
}

// The state matters for some errors only: 1062 is accepted with state 1 and with 0, while 1061 is
// accepted with 3 and refused with 2 and 4. State 3 alone is not enough, as the rows with errors 5
// and 0 show.
struct StopFailureCase {
    std::uint32_t error;
    std::uint32_t state;
    bool accepted;
};

class StopFailureTest : public testing::TestWithParam<StopFailureCase> {};

TEST_P(StopFailureTest, OnlyNotActiveAndAlreadyStoppingAreAccepted)
{
    const StopFailureCase& c = GetParam();
    EXPECT_EQ(IsAcceptedStopFailure(c.error, c.state), c.accepted) << c.error << " in state " << c.state;
}

INSTANTIATE_TEST_SUITE_P(Errors, StopFailureTest,
                         testing::Values(StopFailureCase{1062, 1, true},   // not active, stopped
                                         StopFailureCase{1062, 0, true},   // not active, no state reported
                                         StopFailureCase{1061, 3, true},   // stop pending
                                         StopFailureCase{1061, 4, false},  // running, refuses the control
                                         StopFailureCase{1061, 2, false},  // start pending
                                         StopFailureCase{1052, 4, false},  // stop not accepted
                                         StopFailureCase{5, 3, false},     // access denied
                                         StopFailureCase{0, 3, false}),
                         [](const testing::TestParamInfo<StopFailureCase>& param) {
                             // The name is made of both numbers, such as error1061_state3, so a
                             // pair of error and state may occur only once in the table.
                             return "error" + std::to_string(param.param.error) + "_state" +
                                    std::to_string(param.param.state);
                         });

}  // namespace

TEST(AbsentServiceError, OnlyUnknownServiceAndRefusedNameMeanAbsent)
{
    EXPECT_TRUE(IsAbsentServiceError(1060));
    EXPECT_TRUE(IsAbsentServiceError(123));
    // Success and failures such as access denied (5) must not pass for absence, or a caller would
    // take an existing service for a missing one.
    for (const std::uint32_t error : {0u, 5u, 6u, 487u, 1072u, 1115u})
        EXPECT_FALSE(IsAbsentServiceError(error)) << error;
}
