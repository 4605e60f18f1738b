/*
 * Runs the MsiSetSQUID installer action and checks how it turns the product ID property into the
 * packed SQUID property. Apart from the test with a bad handle, each test puts its input into a
 * session, clears the thread's last error, calls the action with the session's handle, and then
 * compares the return code, the stored property or the logged lines. Result 0 covers both a stored
 * code and an empty product ID, while 2 stands for an ID that is far too short or cannot be read.
 */
#include "actions/system/packed_product_code.h"
#include "common/installer_session.h"

#include <gtest/gtest.h>

namespace {

using kelttest::Describe;
using kelttest::InstallerSession;

struct SquidCase {
    std::wstring productId;
    UINT result;
    const wchar_t* squid;  // expected SQUID afterwards ("" = not set)
};

class MsiSetSQUIDTest : public testing::TestWithParam<SquidCase> {};

TEST_P(MsiSetSQUIDTest, PublishesPackedCode)
{
    const SquidCase& c = GetParam();
    InstallerSession session;
    session.SetProperty(installer::lpProductIdPropertyName, c.productId);
    SetLastError(0);
    EXPECT_EQ(MsiSetSQUID(session.Handle()), c.result);
    EXPECT_EQ(session.Property(installer::lpSquidPropertyName), c.squid) << Describe(session.Lines());
}

// The first three groups are reversed whole and the rest is swapped pair by pair: 12345678 gives
// 87654321, 9abc gives CBA9, 1234 gives 2143 and 56789abcdef0 gives 6587A9CBED0F. Letters come out
// in upper case. The closing brace is not required and text after it is ignored. With an odd
// number of digits the last one stays alone at the end. The ID with 986 added characters is 38 +
// 986 = 1024 long, which leaves no room for the terminator; with 985 it just fits.
INSTANTIATE_TEST_SUITE_P(
    ProductCodes, MsiSetSQUIDTest,
    testing::Values(SquidCase{L"{12345678-9abc-def0-1234-56789abcdef0}", 0, L"87654321CBA90FED21436587A9CBED0F"},
                    SquidCase{L"{12345678-9ABC-DEF0-1234-56789ABCDEF0}", 0, L"87654321CBA90FED21436587A9CBED0F"},
                    SquidCase{L"{12345678-9abc-def0-1234-56789abcdef0", 0, L"87654321CBA90FED21436587A9CBED0F"},
                    SquidCase{L"{12345678-9abc-def0-1234-56789abcdef", 0, L"87654321CBA90FED21436587A9CBEDF"},
                    SquidCase{L"{12345678-9abc-def0-1234-56789abcde", 0, L"87654321CBA90FED21436587A9CBED"},
                    SquidCase{L"{12345678-9abc}", 2, L""},
                    // 1024 characters do not fit the 1024 of the buffer: a failed read.
                    SquidCase{L"{12345678-9abc-def0-1234-56789abcdef0}" + std::wstring(986, L'x'), 2, L""},
                    SquidCase{L"{12345678-9abc-def0-1234-56789abcdef0}" + std::wstring(985, L'x'), 0,
                              L"87654321CBA90FED21436587A9CBED0F"},
                    SquidCase{L"", 0, L""}));

TEST(MsiSetSQUID, FailedReadLogsErrorAndResultLines)
{
    InstallerSession session;
    session.SetProperty(installer::lpProductIdPropertyName, std::wstring(1024, L'x'));
    session.ClearLines();
    // Log lines can end in the thread's last error, as in "###(2)", so a value left by an earlier
    // call must not get into the compared text.
    SetLastError(0);
    ASSERT_EQ(MsiSetSQUID(session.Handle()), 2u);
    const std::vector<std::wstring> lines = session.Lines();
    // START, the read heading and the property name come first; error 234, ERROR_MORE_DATA, then
    // stands where the value would be.
    ASSERT_EQ(lines.size(), 7u) << Describe(lines);
    EXPECT_EQ(lines[3], L"### error 234 ###");
    EXPECT_EQ(lines[4].rfind(L"### error get lpProductIdPropertyName failed ", 0), 0u) << Describe(lines);
    EXPECT_EQ(lines[5], L"### MsiSetSQUID result 0x00000002 ###");
    EXPECT_EQ(lines[6], L"### MsiSetSQUID END ###");
}

TEST(MsiSetSQUID, EmptyProductIdLeavesSquidAlone)
{
    InstallerSession session;
    // A value stored beforehand tells "not written" from "written as empty", which the empty case
    // of the table above cannot do.
    session.SetProperty(installer::lpSquidPropertyName, L"kept");
    session.ClearLines();
    SetLastError(0);
    ASSERT_EQ(MsiSetSQUID(session.Handle()), 0u);
    EXPECT_EQ(session.Property(installer::lpSquidPropertyName), L"kept");
    const std::vector<std::wstring> expected = {
        L"### MsiSetSQUID START ###", L"### GetInstallerProperty (Name, Value):", L"PRODUCT_ID", L"",
        L"### MsiSetSQUID result 0x00000000 ###", L"### MsiSetSQUID END ###",
    };
    EXPECT_EQ(session.Lines(), expected) << Describe(session.Lines());
}

TEST(MsiSetSQUID, HandleThatIsNoSessionFailsTheRead)
{
    SetLastError(0);
    EXPECT_EQ(MsiSetSQUID(0xDEAD), 2u);
}

TEST(MsiSetSQUID, LogsFrameAndPropertyTrail)
{
    InstallerSession session;
    session.SetProperty(installer::lpProductIdPropertyName, L"{12345678-9abc-def0-1234-56789abcdef0}");
    SetLastError(0);
    ASSERT_EQ(MsiSetSQUID(session.Handle()), 0u);
    // A successful store of the SQUID adds no line of its own, so the result line directly follows
    // the value read.
    const std::vector<std::wstring> expected = {
        L"### MsiSetSQUID START ###",
        L"### GetInstallerProperty (Name, Value):",
        L"PRODUCT_ID",
        L"{12345678-9abc-def0-1234-56789abcdef0}",
        L"### MsiSetSQUID result 0x00000000 ###",
        L"### MsiSetSQUID END ###",
    };
    EXPECT_EQ(session.Lines(), expected) << Describe(session.Lines());
}

}  // namespace
