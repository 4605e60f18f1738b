/*
 * Runs MsiSetSQUID in an installer session: a product code goes in through PRODUCT_ID, and the
 * packed form is read back from SQUID. The table of cases covers complete, shortened and empty
 * codes, and a separate test compares the whole log of one successful run. Both clear the last
 * error just before the call, since a non-zero value would be added to log lines.
 */
#include "actions/system/packed_product_code.h"
#include "common/installer_session.h"

#include <gtest/gtest.h>

namespace {

using kelttest::Describe;
using kelttest::InstallerSession;

struct SquidCase {
    const wchar_t* productId;
    UINT result;
    const wchar_t* squid;  // expected SQUID afterwards ("" = not set)
};

class MsiSetSQUIDTest : public testing::TestWithParam<SquidCase> {};

TEST_P(MsiSetSQUIDTest, PublishesPackedCode)
{
    const SquidCase& c = GetParam();
    InstallerSession session;
    session.SetProperty(L"PRODUCT_ID", c.productId);
    SetLastError(0);
    EXPECT_EQ(MsiSetSQUID(session.Handle()), c.result);
    EXPECT_EQ(session.Property(L"SQUID"), c.squid) << Describe(session.Lines());
}

// The first three groups are reversed whole: 12345678 gives 87654321, 9abc gives CBA9 and def0
// gives 0FED. In the rest each pair is swapped, so 1234 gives 2143, and letters become upper case.
// A code cut after "def" ends in a lone F. One that stops after the second group returns 2 and
// sets nothing, while an empty code returns 0 and also sets nothing.
INSTANTIATE_TEST_SUITE_P(
    ProductCodes, MsiSetSQUIDTest,
    testing::Values(SquidCase{L"{12345678-9abc-def0-1234-56789abcdef0}", 0, L"87654321CBA90FED21436587A9CBED0F"},
                    SquidCase{L"{12345678-9ABC-DEF0-1234-56789ABCDEF0}", 0, L"87654321CBA90FED21436587A9CBED0F"},
                    SquidCase{L"{12345678-9abc-def0-1234-56789abcdef0", 0, L"87654321CBA90FED21436587A9CBED0F"},
                    SquidCase{L"{12345678-9abc-def0-1234-56789abcdef", 0, L"87654321CBA90FED21436587A9CBEDF"},
                    SquidCase{L"{12345678-9abc-def0-1234-56789abcde", 0, L"87654321CBA90FED21436587A9CBED"},
                    SquidCase{L"{12345678-9abc}", 2, L""},
                    SquidCase{L"", 0, L""}));

TEST(MsiSetSQUID, LogsFrameAndPropertyTrail)
{
    InstallerSession session;
    session.SetProperty(L"PRODUCT_ID", L"{12345678-9abc-def0-1234-56789abcdef0}");
    SetLastError(0);
    ASSERT_EQ(MsiSetSQUID(session.Handle()), 0u);
    // The property read logs its heading, name and value as three records between the START and
    // result lines.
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
