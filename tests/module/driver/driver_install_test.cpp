/*
 * Runs MsiInstall on a session whose CustomActionData property holds an INF path and a hardware ID
 * in angle brackets, then checks the return code, the logged lines and what the install left in
 * registry, files and services. The fixture owns the session, the INF files and the cleanup of the
 * service they install, and resets the installer's current session after each test. The tests
 * cover a full install, the way a service name is taken from the hardware ID, a failing install
 * and unreadable data.
 */
#include "actions/driver/driver_install.h"
#include "common/installer_session.h"
#include "common/log_lines.h"
#include "driver_fixture.h"
#include "frame/session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kelttest::Describe;
using kelttest::InfSet;
using kelttest::InstallerSession;
using kelttest::ServiceCleanup;
using kelttest::WithoutLastError;
using Lines = std::vector<std::wstring>;

class MsiInstallTest : public testing::Test {
protected:
    void TearDown() override { installer::SetCurrentSession(0); }

    UINT Run(const std::wstring& customActionData)
    {
        // Lines are cleared after the property is set and the last error just before the call, so
        // neither carries anything over from an earlier Run.
        session.SetProperty(L"CustomActionData", customActionData);
        session.ClearLines();
        SetLastError(0);
        return MsiInstall(session.Handle());
    }

    Lines LinesSeen() const { return WithoutLastError(session.Lines()); }

    InstallerSession session;
    InfSet infs;
    // Must be declared after infs, whose service name it takes; members are destroyed in reverse
    // order, so it also goes before infs does.
    ServiceCleanup cleanup{infs.ServiceName()};
};

TEST_F(MsiInstallTest, InstallsPackageAndStartsService)
{
    const std::wstring inf = infs.Inf(L"service.inf");
    const std::wstring hardwareId = L"*" + infs.ServiceName();
    EXPECT_EQ(Run(L"<" + inf + L"><" + hardwareId + L">"), 0u);
    EXPECT_EQ(LinesSeen(), (Lines{L"### MsiInstall ###", L"MsiGetProperty( CustomActionData ) inf file: " + inf,
                                  L"MsiGetProperty( CustomActionData ) hardware id: " + hardwareId,
                                  L"install success", L"### MsiInstall 0 ###"}))
        << Describe(session.Lines());
    EXPECT_EQ(infs.RegistryValue(L"Installed"), L"service.inf");
    EXPECT_EQ(infs.RegistryValue(L"Included"), L"included.inf");
    EXPECT_TRUE(kelttest::FileExists(infs.TargetFile(L"payload.txt")));
    EXPECT_EQ(kelttest::WaitForServiceState(infs.ServiceName(), SERVICE_RUNNING), static_cast<DWORD>(SERVICE_RUNNING))
        << kelttest::DescribeService(infs.ServiceName());

    // A second install finds the service running: the start fails and changes nothing.
    EXPECT_EQ(Run(L"<" + inf + L"><" + hardwareId + L">"), 0u);
    EXPECT_EQ(LinesSeen().back(), L"### MsiInstall 0 ###");
}

struct HardwareIdCase {
    const wchar_t* before;  // text put before the service name
    const wchar_t* after;   // and after it
    bool starts;
};

class HardwareIdTest : public MsiInstallTest, public testing::WithParamInterface<HardwareIdCase> {};

TEST_P(HardwareIdTest, StartsServiceNamedAfterFirstStar)
{
    const std::wstring hardwareId = GetParam().before + infs.ServiceName() + GetParam().after;
    EXPECT_EQ(Run(L"<" + infs.Inf(L"service.inf") + L"><" + hardwareId + L">"), 0u) << Describe(session.Lines());
    // Both outcomes need an installed service: an ID that names no service still installs the
    // package, and the service stays stopped.
    const DWORD expected = GetParam().starts ? SERVICE_RUNNING : SERVICE_STOPPED;
    EXPECT_EQ(kelttest::WaitForServiceState(infs.ServiceName(), expected), expected)
        << kelttest::DescribeService(infs.ServiceName());
    // A newly installed service is stopped at first anyway, so the wait above can pass before a
    // start takes effect.
    if (!GetParam().starts) {
        Sleep(300);  // a start that was asked for would have shown by now
        EXPECT_EQ(kelttest::ServiceState(infs.ServiceName()), static_cast<DWORD>(SERVICE_STOPPED))
        << kelttest::DescribeService(infs.ServiceName());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, HardwareIdTest,
    testing::Values(HardwareIdCase{L"ROOT\\*", L"", true},
                    HardwareIdCase{L"* \t", L"  ", true},
                    // Without a star the whole ID is the name.
                    HardwareIdCase{L"", L"", true},
                    HardwareIdCase{L"ROOT\\", L"", false},
                    HardwareIdCase{L"*", L"x", false},
                    // A character above 255 empties the name: no service is opened.
                    HardwareIdCase{L"*", L"\u0100", false},
                    HardwareIdCase{L"\u20ac*", L"", false}));

TEST_F(MsiInstallTest, FailedInstallStartsNoService)
{
    // The service exists (made by a first install that starts nothing) ...
    ASSERT_EQ(Run(L"<" + infs.Inf(L"service.inf") + L"><*nothing>"), 0u);
    ASSERT_EQ(kelttest::ServiceState(infs.ServiceName()), static_cast<DWORD>(SERVICE_STOPPED))
        << kelttest::DescribeService(infs.ServiceName());

    // ... and an install that fails does not start it.
    const std::wstring inf = infs.Inf(L"notinf.inf");
    // This ID would start the existing service, so only the failed install keeps it stopped.
    const std::wstring hardwareId = L"*" + infs.ServiceName();
    EXPECT_EQ(Run(L"<" + inf + L"><" + hardwareId + L">"), 1603u);
    EXPECT_EQ(LinesSeen(), (Lines{L"### MsiInstall ###", L"MsiGetProperty( CustomActionData ) inf file: " + inf,
                                  L"MsiGetProperty( CustomActionData ) hardware id: " + hardwareId,
                                  L"SetupOpenInfFile() failed.", L"InstallHinfSection() failed.", L"install failed",
                                  L"### MsiInstall 1603 ###"}))
        << Describe(session.Lines());
    Sleep(300);
    EXPECT_EQ(kelttest::ServiceState(infs.ServiceName()), static_cast<DWORD>(SERVICE_STOPPED))
        << kelttest::DescribeService(infs.ServiceName());
}

TEST_F(MsiInstallTest, UnreadableDataFailsWithoutInstalling)
{
    // The data is empty, a path without brackets, or a bracket that is never closed. None of them
    // gets as far as the line that logs the INF path.
    for (const std::wstring& data : {std::wstring(), infs.Inf(L"service.inf"), L"<" + infs.Inf(L"service.inf")}) {
        EXPECT_EQ(Run(data), 1603u);
        EXPECT_EQ(LinesSeen(), (Lines{L"### MsiInstall ###", L"install failed", L"### MsiInstall 1603 ###"}))
            << Describe(session.Lines());
    }
    EXPECT_EQ(infs.RegistryValue(L"Installed"), L"");
    // 0 is not a service state, as SERVICE_STOPPED is already 1: no service was made.
    EXPECT_EQ(kelttest::ServiceState(infs.ServiceName()), 0u)
        << kelttest::DescribeService(infs.ServiceName());
}

}  // namespace
