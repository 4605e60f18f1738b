// Property reads and writes with their log trail, deferred-action data, and the
// host property message for callers without an installer session.
#include "common/host_window.h"
#include "common/installer_session.h"
#include "common/log_lines.h"
#include "frame/properties.h"
#include "frame/session.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using kelttest::Describe;
using kelttest::InstallerSession;

using Lines = std::vector<std::wstring>;

// Gives each test a fresh session that is both the property store and the receiver of the log
// lines.
class PropertiesTest : public testing::Test {
protected:
    void SetUp() override
    {
        installer::SetCurrentSession(session.Handle());
        // Drops whatever was logged while the session was set up, so tests can compare the
        // complete trail. The last error is cleared last, because a non-zero one would be added to
        // each record.
        session.ClearLines();
        SetLastError(0);
    }

    InstallerSession session;
};

TEST_F(PropertiesTest, GetLogsNameAndValue)
{
    session.SetProperty(L"KELT_VALUE", L"C:\\Program Files\\100%s");
    // Starts the trail afresh after the test's own property write, so only the read is compared.
    session.ClearLines();
    SetLastError(0);
    wchar_t value[261] = {};
    DWORD count = 261;
    EXPECT_EQ(installer::GetInstallerProperty(session.Handle(), L"KELT_VALUE", value, &count), 1);
    EXPECT_EQ(std::wstring(value), L"C:\\Program Files\\100%s");
    // count goes in as the capacity with terminator, 261, and comes back as the length without it:
    // 3 for the drive, 13 for "Program Files", 1 for the backslash and 5 for "100%s" make 22.
    EXPECT_EQ(count, 22u);
    const Lines expected = {L"### GetInstallerProperty (Name, Value):", L"KELT_VALUE", L"C:\\Program Files\\100%s"};
    EXPECT_EQ(session.Lines(), expected) << Describe(session.Lines());
}

TEST_F(PropertiesTest, GetOfMissingPropertyGivesEmptyValue)
{
    // The old content shows that the read really writes an empty string. A missing property counts
    // as success.
    wchar_t value[261] = L"stale";
    DWORD count = 261;
    EXPECT_EQ(installer::GetInstallerProperty(session.Handle(), L"KELT_MISSING", value, &count), 1);
    EXPECT_EQ(std::wstring(value), L"");
    const Lines expected = {L"### GetInstallerProperty (Name, Value):", L"KELT_MISSING", L""};
    EXPECT_EQ(session.Lines(), expected) << Describe(session.Lines());
}

TEST_F(PropertiesTest, GetOfTooLongValueFailsWithMoreData)
{
    // One character too many: 261 characters need 262 places with the terminator.
    session.SetProperty(L"KELT_LONG", std::wstring(261, L'x'));
    session.ClearLines();
    SetLastError(0);
    wchar_t value[261] = {};
    DWORD count = 261;
    EXPECT_EQ(installer::GetInstallerProperty(session.Handle(), L"KELT_LONG", value, &count), 0);
    // On failure count holds the value's full length without terminator, which here happens to
    // equal the capacity passed in. The log gets error 234, ERROR_MORE_DATA, in place of the
    // value.
    EXPECT_EQ(count, 261u);
    const Lines expected = {L"### GetInstallerProperty (Name, Value):", L"KELT_LONG", L"### error 234 ###"};
    EXPECT_EQ(session.Lines(), expected) << Describe(session.Lines());
}

TEST_F(PropertiesTest, GetOnHandleThatIsNoSessionFails)
{
    wchar_t value[16] = {};
    DWORD count = 16;
    EXPECT_EQ(installer::GetInstallerProperty(0xDEAD, L"KELT_VALUE", value, &count), 0);
}

TEST_F(PropertiesTest, SetLogsNameValueAndSuccess)
{
    EXPECT_EQ(installer::SetInstallerProperty(session.Handle(), L"KELT_OUT", L"[brackets] %d"), 1);
    EXPECT_EQ(session.Property(L"KELT_OUT"), L"[brackets] %d");
    // Square brackets and percent signs must reach both the property and the log as they are,
    // without being expanded.
    const Lines expected = {L"### SetInstallerProperty (Name, Value):", L"KELT_OUT", L"[brackets] %d",
                            L"### success ###"};
    EXPECT_EQ(session.Lines(), expected) << Describe(session.Lines());
}

TEST_F(PropertiesTest, SetWithEmptyNameFails)
{
    EXPECT_EQ(installer::SetInstallerProperty(session.Handle(), L"", L"v"), 0);
    // Name and value are logged before the outcome is known, so a refused write still shows both,
    // followed by 1627, ERROR_FUNCTION_FAILED.
    const Lines expected = {L"### SetInstallerProperty (Name, Value):", L"", L"v", L"### error 1627 ###"};
    EXPECT_EQ(session.Lines(), expected) << Describe(session.Lines());
}

// One CustomActionData string, the buffer sizes offered for its fields, and the expected return
// value and fields.
struct DataCase {
    const char* name;
    std::wstring data;
    std::uint32_t firstCapacity;
    std::uint32_t secondCapacity;  // 0: one field asked for
    int result;
    std::wstring first;
    std::wstring second;
};

class CustomActionDataTest : public testing::TestWithParam<DataCase> {};

TEST_P(CustomActionDataTest, ReadsAndSplits)
{
    const DataCase& c = GetParam();
    InstallerSession session;
    session.SetProperty(L"CustomActionData", c.data);
    session.ClearLines();
    std::vector<wchar_t> first(c.firstCapacity, L'\0');
    // The extra element keeps data() readable as an empty string when no second field is asked
    // for.
    std::vector<wchar_t> second(c.secondCapacity + 1, L'\0');
    // A null second buffer asks for one field, and only then is a single bracketed field enough
    // for success.
    EXPECT_EQ(installer::GetCustomActionArguments(session.Handle(), first.data(), c.firstCapacity,
                                                  c.secondCapacity ? second.data() : nullptr, c.secondCapacity),
              c.result);
    EXPECT_EQ(std::wstring(first.data()), c.first);
    EXPECT_EQ(std::wstring(second.data()), c.second);
    // Unlike GetInstallerProperty, reading the action data leaves no trail in the log.
    EXPECT_TRUE(session.Lines().empty()) << Describe(session.Lines());
}

// Fields are the texts between < and >, and anything outside them is skipped. OneOfTwo fails but
// still fills the first field. In the one-field cases the brackets count towards the limit: 258 +
// 2 = 260 fits, 259 + 2 = 261 does not, and then nothing is returned. FieldCutToBuffer offers two
// buffers, so its 302 characters are read, the first field is cut to 260, and the call fails for
// lack of a second.
INSTANTIATE_TEST_SUITE_P(
    Cases, CustomActionDataTest,
    testing::Values(
        DataCase{"OnePath", L"<C:\\drivers\\kelt.inf>", 261, 0, 1, L"C:\\drivers\\kelt.inf", L""},
        DataCase{"TwoFields", L"a<C:\\k.inf>b<*KELTDISK>c", 261, 261, 1, L"C:\\k.inf", L"*KELTDISK"},
        DataCase{"OneOfTwo", L"<C:\\k.inf>", 261, 261, 0, L"C:\\k.inf", L""},
        DataCase{"NoBrackets", L"C:\\k.inf", 261, 0, 0, L"", L""},
        DataCase{"Empty", L"", 261, 0, 0, L"", L""},
        // 260 characters fit the 261 of a one-field action, 261 do not.
        DataCase{"LongestOneField", L"<" + std::wstring(258, L'p') + L">", 261, 0, 1, std::wstring(258, L'p'), L""},
        DataCase{"TooLongForOneField", L"<" + std::wstring(259, L'p') + L">", 261, 0, 0, L"", L""},
        DataCase{"FieldCutToBuffer", L"<" + std::wstring(300, L'p') + L">", 261, 261, 0, std::wstring(260, L'p'),
                 L""}),
    [](const testing::TestParamInfo<DataCase>& param) { return std::string(param.param.name); });

TEST(HostPropertyMessage, WindowAnswersAllThreeForms)
{
    installer::SetCurrentSession(0);
    kelttest::HostWindow host;
    ASSERT_NE(host.Handle(), nullptr) << "no display driver in the prefix";
    ASSERT_EQ(GetActiveWindow(), host.Handle());
    host.properties[L"PRODUCT_ID"] = L"{12345678-9abc-def0-1234-56789abcdef0}";
    host.data = L"<C:\\drivers\\kelt.inf><*KELTDISK>";

    wchar_t value[261] = {};
    DWORD count = 261;
    EXPECT_EQ(installer::GetInstallerProperty(0, L"PRODUCT_ID", value, &count), 1);
    EXPECT_EQ(std::wstring(value), L"{12345678-9abc-def0-1234-56789abcdef0}");

    EXPECT_EQ(installer::SetInstallerProperty(0, L"SQUID", L"value is not sent"), 1);
    EXPECT_EQ(host.writes, std::vector<std::wstring>{L"SQUID"});

    wchar_t first[261] = {};
    wchar_t second[261] = {};
    EXPECT_EQ(installer::GetCustomActionArguments(0, first, 261, second, 261), 1);
    EXPECT_EQ(std::wstring(first), L"C:\\drivers\\kelt.inf");
    EXPECT_EQ(std::wstring(second), L"*KELTDISK");

    host.dataReply = 0;
    EXPECT_EQ(installer::GetCustomActionArguments(0, first, 261, second, 261), 0);
}

TEST(HostPropertyMessage, WithoutWindowPropertyReadsFail)
{
    installer::SetCurrentSession(0);
    // Relies on earlier tests having destroyed their HostWindow.
    ASSERT_EQ(GetActiveWindow(), nullptr);

    // Nobody answers: the read fails instead of taking the name for the value.
    wchar_t value[261] = L"stale";
    DWORD count = 261;
    EXPECT_EQ(installer::GetInstallerProperty(0, L"PRODUCT_ID", value, &count), 0);
    EXPECT_NE(std::wstring(value), L"PRODUCT_ID");

    // A write reports success even when no window receives it, in contrast to the reads around it.
    EXPECT_EQ(installer::SetInstallerProperty(0, L"SQUID", L"x"), 1);
    wchar_t first[261] = {};
    EXPECT_EQ(installer::GetCustomActionArguments(0, first, 261, nullptr, 0), 0);
}

TEST(HostPropertyMessage, WithoutWindowReadLogsInvalidWindowHandle)
{
    // The trail goes to the diagnostic log file only; record it through a session
    // that the read itself does not use.
    InstallerSession session;
    // This session is current only to collect the log. The read below is given handle 0 and
    // therefore still goes to the window route.
    installer::SetCurrentSession(session.Handle());
    session.ClearLines();
    SetLastError(0);
    ASSERT_EQ(GetActiveWindow(), nullptr);
    wchar_t value[16] = {};
    DWORD count = 16;
    EXPECT_EQ(installer::GetInstallerProperty(0, L"PRODUCT_ID", value, &count), 0);
    const Lines expected = {L"### GetInstallerProperty (Name, Value):", L"PRODUCT_ID", L"### error 1400 ###"};
    // The failed read may leave a last error that is added to the records, so the suffixes are
    // removed before comparing. 1400 is ERROR_INVALID_WINDOW_HANDLE.
    EXPECT_EQ(kelttest::WithoutLastError(session.Lines()), expected) << Describe(session.Lines());
}

TEST(HostPropertyMessage, NameLongerThanBufferIsNeverWrittenPastIt)
{
    installer::SetCurrentSession(0);
    kelttest::HostWindow host;
    ASSERT_NE(host.Handle(), nullptr) << "no display driver in the prefix";
    wchar_t small[5] = {L'a', L'b', L'c', L'd', L'e'};
    DWORD smallCount = 4;
    EXPECT_EQ(installer::GetInstallerProperty(0, L"KELT_UNANSWERED_NAME", small, &smallCount), 1);
    EXPECT_EQ(std::wstring(small), L"");
    EXPECT_EQ(small[4], L'e');
}

}  // namespace
