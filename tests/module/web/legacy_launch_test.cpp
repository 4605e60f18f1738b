// The launch path for Windows versions before Vista. This executable runs with
// the prefix's Windows version set to XP for its own name only (a Wine
// AppDefaults setting made before it starts), so GetVersionExW reports 5.x here.
#include "actions/web/browser_launch.h"
#include "actions/web/web_properties.h"
#include "common/installer_session.h"
#include "frame/session.h"
#include "common/log_lines.h"
#include "url_recorder_registration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kelttest::Describe;
using kelttest::WithoutLastError;
using kelttest::InstallerSession;
using kelttest::UrlRecorderRegistration;

// An upper limit only: WaitForAddress returns as soon as the file is there.
constexpr unsigned kRecorderWaitMs = 10000;

// The members are built before SetUp runs, so the recorder is already registered when it is
// checked. Each test gets a new fixture, and its destruction puts the previous http handler back.
class LegacyLaunch : public testing::Test {
protected:
    void SetUp() override
    {
        OSVERSIONINFOW version{};
        // GetVersionExW fails unless the caller fills in the structure size first.
        version.dwOSVersionInfoSize = sizeof(version);
        ASSERT_TRUE(GetVersionExW(&version));
        // From major version 6 on, the ShellExecute branch these tests expect would not apply, so
        // they stop here with a clear message.
        ASSERT_LT(version.dwMajorVersion, 6u) << "the XP setting for this executable is missing";
        ASSERT_TRUE(recorder_.Registered());
    }

    UrlRecorderRegistration recorder_;
    InstallerSession session_;
};

TEST_F(LegacyLaunch, ShellExecuteOpensTheAddress)
{
    // Nothing has to answer at this address, because the handler only records the text it is
    // given.
    const std::wstring url = L"http://127.0.0.1:9/kelt/legacy?lang=1031";
    session_.SetProperty(installer::lpOpenNonElevatedURLPropertyName, url);
    SetLastError(0);
    // Success is 1 here, whereas MsiCheckHttpConnection reports it as 0.
    EXPECT_EQ(MsiStartNonElevatedBrowser(session_.Handle()), 1u);
    EXPECT_EQ(recorder_.WaitForAddress(kRecorderWaitMs), url);
    const std::vector<std::wstring> expected = {
        L"### MsiStartNonElevatedBrowser START ###",
        L"### GetInstallerProperty (Name, Value):",
        L"OpenNonElevatedURL",
        url,
        L"WinVer < Vista, using ShellExecute to start browser",
        L"start browser ok",
        L"### MsiStartNonElevatedBrowser result 0x00000001 ###",
        L"### MsiStartNonElevatedBrowser END ###",
    };
    EXPECT_EQ(WithoutLastError(session_.Lines()), expected) << Describe(session_.Lines());
}

TEST_F(LegacyLaunch, FailedShellExecuteLogsItsValue)
{
    // StartBrowser takes no session handle, so the session has to be made current before its log
    // lines can be read below.
    installer::SetCurrentSession(session_.Handle());
    SetLastError(0);
    EXPECT_EQ(installer::StartBrowser(L"C:\\kelt\\no such folder\\missing.kelt"), 0u);
    const std::vector<std::wstring> lines = session_.Lines();
    ASSERT_EQ(lines.size(), 2u) << Describe(lines);
    EXPECT_EQ(lines[0], L"WinVer < Vista, using ShellExecute to start browser");
    // SE_ERR_FNF
    EXPECT_EQ(lines[1].rfind(L"start browser err 2", 0), 0u) << Describe(lines);
    // The path is not an http address, so the recorder must not have been started.
    EXPECT_TRUE(recorder_.NothingRecorded());
}

}  // namespace
