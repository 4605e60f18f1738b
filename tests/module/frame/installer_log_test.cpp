// WriteInstallerLog against a real installer session: the exact text of every
// INFO record, the last-error suffix, and text that looks like a format.
#include "common/installer_session.h"
#include "common/test_files.h"
#include "frame/installer_log.h"
#include "frame/log_file.h"
#include "frame/session.h"

#include <gtest/gtest.h>

namespace {

using kelttest::Describe;
using kelttest::InstallerSession;

// One call of WriteInstallerLog and the single record it must send. A non-zero lastError appears
// as a decimal suffix in brackets, and line is the complete record.
struct LogCase {
    const char* name;
    DWORD lastError;
    const wchar_t* text;
    std::wstring line;
};

class WriteInstallerLogTest : public testing::TestWithParam<LogCase> {};

TEST_P(WriteInstallerLogTest, SendsOneRecord)
{
    const LogCase& c = GetParam();
    InstallerSession session;
    installer::SetCurrentSession(session.Handle());
    // Set directly before the call, because the code under test reads the thread's last error and
    // any API call in between could replace it.
    SetLastError(c.lastError);
    installer::WriteInstallerLog(c.text);
    EXPECT_EQ(session.Lines(), std::vector<std::wstring>{c.line}) << Describe(session.Lines());
}

// Code 0 adds no suffix. 0xE0000101 has its top bit set and must print unsigned, as 3758096641.
// Null text counts as empty, so error 2 leaves just "(2)".
INSTANTIATE_TEST_SUITE_P(
    Lines, WriteInstallerLogTest,
    testing::Values(LogCase{"NoError", 0, L"### MsiAddService ###", L"### MsiAddService ###"},
                    LogCase{"AccessDenied", 5, L"### MsiAddService ###", L"### MsiAddService ###(5)"},
                    LogCase{"LargeCode", 0xE0000101, L"x", L"x(3758096641)"},
                    LogCase{"FormatCharacters", 0, L"100% %s %d %n", L"100% %s %d %n"},
                    LogCase{"NullText", 0, nullptr, L""},
                    LogCase{"NullTextWithError", 2, nullptr, L"(2)"}),
    [](const testing::TestParamInfo<LogCase>& param) { return std::string(param.param.name); });

TEST(WriteInstallerLog, FormattedLineKeepsLastErrorOfTheCaller)
{
    InstallerSession session;
    installer::SetCurrentSession(session.Handle());
    SetLastError(1060);
    // 1603 belongs to the text, while 1060 is the caller's last error. Formatting must not disturb
    // that value before the suffix is added.
    installer::WriteInstallerLogFormat(installer::kLineChars, L"### error %d ###", 1603);
    EXPECT_EQ(session.Lines(), std::vector<std::wstring>{L"### error 1603 ###(1060)"});
}

TEST(WriteInstallerLog, FormattedLineIsCutToItsBuffer)
{
    InstallerSession session;
    installer::SetCurrentSession(session.Handle());
    SetLastError(0);
    const std::wstring value(2000, L'v');
    installer::WriteInstallerLogFormat(installer::kLineChars, L"value %ls", value.c_str());
    const std::vector<std::wstring> lines = session.Lines();
    ASSERT_EQ(lines.size(), 1u);
    // kLineChars includes the terminator, hence the 1, and the 6 is the length of "value ". The
    // cut is silent: one shorter record, with no error suffix.
    EXPECT_EQ(lines[0], L"value " + std::wstring(installer::kLineChars - 1 - 6, L'v'));
}

TEST(WriteInstallerLog, WithoutSessionAndClosedLogFileWritesNothing)
{
    InstallerSession session;
    installer::SetCurrentSession(0);
    SetLastError(0);
    installer::WriteInstallerLog(L"dropped");
    EXPECT_TRUE(session.Lines().empty()) << Describe(session.Lines());
    // Holds only while no earlier test in this executable has opened the process log.
    EXPECT_FALSE(installer::GetLogFile().IsOpen());
    EXPECT_FALSE(kelttest::FileExists(kelttest::ExecutableDirectory() + L"\\module_frame.log"));
}

}  // namespace
