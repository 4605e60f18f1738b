/*
 * Checks the two installer actions that store and remove the LogFile value under the product key.
 * Each test calls them through the Activate and Deactivate helpers, which open a session of their
 * own and hand back the lines it logged, and then looks at the registry. The base fixture removes
 * the product key before and after each test, so a test that needs the key creates it first or
 * lets an activation do so. The failure tests put an obstacle in place as a local object, which
 * has to outlive the call and the checks after it.
 */
#include "actions/settings/log_file_switch.h"
#include "common/installer_session.h"
#include "common/log_lines.h"
#include "product_key_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kelttest::Describe;
using kelttest::InstallerSession;
using kelttest::LinesMatch;
using kelttest::ProductKeyTest;

class LogFileSwitchTest : public ProductKeyTest {
protected:
    // A session for each call keeps the returned lines to that one action. A test that drops them
    // checks only the registry.
    static std::vector<std::wstring> Activate(const std::wstring& path)
    {
        InstallerSession session;
        session.SetProperty(installer::lpLogFilePathPropertyName, path);
        // Clears the thread's last error, so that a code left by earlier calls cannot pass for one
        // from the action.
        SetLastError(0);
        // 0 is expected even where the key or the value cannot be written. A failure therefore
        // shows in the log lines and the registry, not in the return value.
        EXPECT_EQ(MsiActivateLogFile(session.Handle()), 0u);
        return session.Lines();
    }
    static std::vector<std::wstring> Deactivate()
    {
        InstallerSession session;
        SetLastError(0);
        EXPECT_EQ(MsiDeactivateLogFile(session.Handle()), 0u);
        return session.Lines();
    }
};

TEST_F(LogFileSwitchTest, ActivateStoresThePathAsItIs)
{
    CreateProductKey();
    // The blanks at both ends and the %TEMP% part show that the path is neither trimmed nor
    // expanded on its way to the registry.
    const std::wstring path = L" %TEMP%\\Vorlix Logs\\setup.log ";
    EXPECT_TRUE(LinesMatch(Activate(path), {
                                               L"### MsiActivateLogFile START ###",
                                               L"### GetInstallerProperty (Name, Value):",
                                               L"LOGFILE_PATH",
                                               path,
                                               L"### MsiActivateLogFile END ###",
                                           }));
    const auto stored = Stored(L"LogFile");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(stored->Text(), path);
    // Two bytes a character and two for the terminator: this path has 30 characters, so 62 bytes.
    EXPECT_EQ(stored->data.size(), path.size() * 2 + 2);
}

TEST_F(LogFileSwitchTest, MissingKeyIsCreated)
{
    // Error 2 (file not found) comes from the key that is not there yet. The action logs it and
    // goes on, and the value is stored all the same.
    EXPECT_TRUE(LinesMatch(Activate(L"C:\\logs\\a.log"), {
                                                             L"### MsiActivateLogFile START ###",
                                                             L"### GetInstallerProperty (Name, Value):",
                                                             L"LOGFILE_PATH",
                                                             L"C:\\logs\\a.log",
                                                             L"### error 2 1021 ###",
                                                             L"### MsiActivateLogFile END ###",
                                                         }));
    ASSERT_TRUE(Stored(L"LogFile"));
    EXPECT_EQ(Stored(L"LogFile")->Text(), L"C:\\logs\\a.log");
}

TEST_F(LogFileSwitchTest, SecondActivationReplacesThePath)
{
    // The first call also has to create the key; the second finds key and value in place and must
    // leave only its own path.
    Activate(L"C:\\logs\\first.log");
    Activate(L"D:\\second.log");
    ASSERT_TRUE(Stored(L"LogFile"));
    EXPECT_EQ(Stored(L"LogFile")->Text(), L"D:\\second.log");
}

TEST_F(LogFileSwitchTest, PathsThatAreNotWritten)
{
    // Empty: read fine, nothing to store. 261 characters: the read fails.
    EXPECT_TRUE(LinesMatch(Activate(L""), {
                                              L"### MsiActivateLogFile START ###",
                                              L"### GetInstallerProperty (Name, Value):",
                                              L"LOGFILE_PATH",
                                              L"",
                                              L"### MsiActivateLogFile END ###",
                                          }));
    // Three characters of "C:\\" and 258 letters make 261. The read ends with error 234 (more data
    // is available), so no line with the value follows.
    EXPECT_TRUE(LinesMatch(Activate(L"C:\\" + std::wstring(258, L'l')), {
                                                                          L"### MsiActivateLogFile START ###",
                                                                          L"### GetInstallerProperty (Name, Value):",
                                                                          L"LOGFILE_PATH",
                                                                          L"### error 234 ###",
                                                                          L"### MsiActivateLogFile END ###",
                                                                      }));
    // Has to be checked before the next activation: neither of the two calls above may create so
    // much as the key.
    EXPECT_FALSE(ProductKeyExists());

    // 3 + 257 = 260 characters, one fewer than the path refused above, and therefore the longest
    // that is stored.
    const std::wstring longest = L"C:\\" + std::wstring(257, L'l');
    Activate(longest);
    ASSERT_TRUE(Stored(L"LogFile"));
    EXPECT_EQ(Stored(L"LogFile")->Text(), longest);
}

TEST_F(LogFileSwitchTest, DeactivateDeletesTheValue)
{
    Activate(L"C:\\logs\\a.log");
    // A second value under the same key shows that only LogFile is deleted, and neither its
    // neighbour nor the key.
    StoreText(L"DefaultPath", L"C:\\Backups");
    EXPECT_TRUE(LinesMatch(Deactivate(), {
                                             L"### MsiDeactivateLogFile START ###",
                                             L"### MsiDeactivateLogFile END ###",
                                         }));
    EXPECT_FALSE(Stored(L"LogFile"));
    EXPECT_TRUE(Stored(L"DefaultPath"));
}

TEST_F(LogFileSwitchTest, DeactivateReportsWhatIsMissing)
{
    // Two kinds of "missing" are told apart, first without the key and then with an empty one.
    // Both log error 2, but the second number differs, 1118 against 1107, so the order of the
    // steps decides which line is expected.
    EXPECT_TRUE(LinesMatch(Deactivate(), {
                                             L"### MsiDeactivateLogFile START ###",
                                             L"### error 2 1118 ###",
                                             L"### MsiDeactivateLogFile END ###",
                                         }));
    // Deactivating must not create the key it failed to open.
    EXPECT_FALSE(ProductKeyExists());
    CreateProductKey();
    EXPECT_TRUE(LinesMatch(Deactivate(), {
                                             L"### MsiDeactivateLogFile START ###",
                                             L"### error 2 1107 ###",
                                             L"### MsiDeactivateLogFile END ###",
                                         }));
}

}  // namespace

namespace {

using kelttest::KeyAccessDenied;

TEST_F(LogFileSwitchTest, KeyThatCannotBeCreated)
{
    // Stays in force until the test body ends, so the key check below still runs under the
    // volatile parent. The open fails with 2 first, then the creation with 1021, the code for a
    // lasting key under a volatile one.
    const kelttest::VolatileVendorKey vendor;
    if (!vendor.Replaced())
        GTEST_SKIP() << "the vendor key holds more than the product key";
    EXPECT_TRUE(LinesMatch(Activate(L"C:\\logs\\a.log"), {
                                                             L"### MsiActivateLogFile START ###",
                                                             L"### GetInstallerProperty (Name, Value):",
                                                             L"LOGFILE_PATH",
                                                             L"C:\\logs\\a.log",
                                                             L"### error 2 1021 ###",
                                                             L"### error 1021 1035 ###",
                                                             L"### MsiActivateLogFile END ###",
                                                         }));
    EXPECT_FALSE(ProductKeyExists());
}

TEST_F(LogFileSwitchTest, ValueThatCannotBeWritten)
{
    // The key has to exist before its access list can be replaced; otherwise KeyAccessDenied
    // reports a failure of its own.
    CreateProductKey();
    // Only setting values is denied. The key still opens, so the write is the first step to fail,
    // with error 5 (access denied), and Stored can still read the key afterwards.
    const KeyAccessDenied denied(kelttest::kProductKey, kelttest::kDenySetValue);
    EXPECT_TRUE(LinesMatch(Activate(L"C:\\logs\\a.log"), {
                                                             L"### MsiActivateLogFile START ###",
                                                             L"### GetInstallerProperty (Name, Value):",
                                                             L"LOGFILE_PATH",
                                                             L"C:\\logs\\a.log",
                                                             L"### error 5 1059 ###",
                                                             L"### MsiActivateLogFile END ###",
                                                         }));
    EXPECT_FALSE(Stored(L"LogFile"));
}

}  // namespace
