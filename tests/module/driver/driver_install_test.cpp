#include "actions/driver/driver_install.h"
#include "common/installer_session.h"
#include "common/log_file_reader.h"
#include "common/log_lines.h"
#include "driver_fixture.h"
#include "frame/session.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using kelttest::Describe;
using kelttest::ExecutableLogPath;
using kelttest::InfSet;
using kelttest::InstallerSession;
using kelttest::LogFileMessages;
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

    // The INF set's service is running, or stays stopped.
    void ExpectServiceStarted(bool started)
    {
        const DWORD expected = started ? SERVICE_RUNNING : SERVICE_STOPPED;
        EXPECT_EQ(kelttest::WaitForServiceState(infs.ServiceName(), expected), expected)
            << kelttest::DescribeService(infs.ServiceName());
        if (!started) {
            Sleep(300);  // a start that was asked for would have shown by now
            EXPECT_EQ(kelttest::ServiceState(infs.ServiceName()), static_cast<DWORD>(SERVICE_STOPPED))
                << kelttest::DescribeService(infs.ServiceName());
        }
    }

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
    ExpectServiceStarted(GetParam().starts);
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

// The two exports of the driver package install, each with its own log.
enum class Entry { CustomAction, HostEntry };

struct RoutineResultCase {
    UINT routineResult;   // what the section install gives
    UINT result;          // what the export returns
    const wchar_t* line;  // its result line; null: none
    bool starts;          // the driver's service is started
};

void PrintTo(Entry entry, std::ostream* out)
{
    *out << (entry == Entry::CustomAction ? "MsiInstall" : "InstallFunc");
}

void PrintTo(const RoutineResultCase& c, std::ostream* out)
{
    *out << "routine result " << c.routineResult;
}

class RoutineResultTest : public MsiInstallTest,
                          public testing::WithParamInterface<std::tuple<Entry, RoutineResultCase>> {};

// The section install runs for real, so that the service exists either way, and
// then gives the case's result: only that result decides the start.
TEST_P(RoutineResultTest, MapsTheResultAndStartsTheServiceOnlyWhenDone)
{
    const auto& [entry, c] = GetParam();
    const std::wstring inf = infs.Inf(L"service.inf");
    const std::wstring hardwareId = L"*" + infs.ServiceName();
    const bool custom = entry == Entry::CustomAction;
    const std::wstring label = custom ? L"MsiInstall" : L"Install";
    UINT result = 99;
    Lines lines;
    {
        const kelttest::ForcedSectionResult forced(c.routineResult);
        if (custom) {
            result = Run(L"<" + inf + L"><" + hardwareId + L">");
            lines = LinesSeen();
        } else {
            installer::SetCurrentSession(0);
            const std::size_t before = LogFileMessages(ExecutableLogPath(), L".\\InstallFunctions").size();
            result = InstallFunc(inf.c_str(), hardwareId.c_str());
            const Lines all = LogFileMessages(ExecutableLogPath(), L".\\InstallFunctions");
            lines.assign(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        }
    }
    EXPECT_EQ(result, c.result);

    const std::wstring argumentPrefix = custom ? L"MsiGetProperty( CustomActionData ) " : L"";
    Lines expected = {L"### " + label + L" ###", argumentPrefix + L"inf file: " + inf,
                      argumentPrefix + L"hardware id: " + hardwareId};
    if (c.line != nullptr)
        expected.push_back(c.line);
    expected.push_back(L"### " + label + L" " + std::to_wstring(c.result) + L" ###");
    EXPECT_EQ(lines, expected) << Describe(lines);

    EXPECT_EQ(infs.RegistryValue(L"Installed"), L"service.inf");
    ExpectServiceStarted(c.starts);
}

// 0 and 1 (done, a restart asked for) start the service and succeed; 2 and 3
// fail with 1603 and start nothing; a larger value, which no routine gives, is
// returned as it is, with neither line, and starts nothing.
const RoutineResultCase kRoutineResults[] = {
    {0, 0, L"install success", true},   {1, 0, L"install success", true}, {2, 1603, L"install failed", false},
    {3, 1603, L"install failed", false}, {4, 4, nullptr, false},
};

INSTANTIATE_TEST_SUITE_P(
    Results, RoutineResultTest,
    testing::Combine(testing::Values(Entry::CustomAction, Entry::HostEntry), testing::ValuesIn(kRoutineResults)),
    [](const testing::TestParamInfo<std::tuple<Entry, RoutineResultCase>>& row) {
        return std::string(std::get<0>(row.param) == Entry::CustomAction ? "MsiInstall" : "InstallFunc") +
               "_Result" + std::to_string(std::get<1>(row.param).routineResult);
    });

// How the install of a package asks for a restart: the section's "Reboot" line
// (the restart prompt), or the service installation on Windows.
enum class RestartAsker { RebootLine, ServiceInstall };

class RestartAskingInstallTest : public MsiInstallTest, public testing::WithParamInterface<RestartAsker> {};

// A restart asked for leaves the install done: the service starts at once all the same.
TEST_P(RestartAskingInstallTest, StartsTheServiceAllTheSame)
{
    const bool rebootLine = GetParam() == RestartAsker::RebootLine;
    const std::wstring text =
        L"[Version]\r\nSignature = \"$Windows NT$\"\r\n[DefaultInstall]\r\n" +
        std::wstring(rebootLine ? L"Reboot\r\n" : L"") + L"AddReg = Kelt.AddReg\r\n"
        L"[DefaultInstall.Services]\r\nAddService = " + infs.ServiceName() + L",,Kelt.Service\r\n"
        L"[Kelt.Service]\r\nServiceType = 0x10\r\nStartType = 3\r\nErrorControl = 0\r\n"
        L"ServiceBinary = \"" + infs.Inf(infs.ServiceName() + L".exe") + L"\"\r\n"
        L"[Kelt.AddReg]\r\nHKLM,\"" + infs.RegistryKey() + L"\",\"Installed\",,\"restart\"\r\n";
    const std::wstring inf = infs.Inf(L"restart.inf");
    ASSERT_TRUE(kelttest::WriteFileBytes(inf, kelttest::Narrow(text)));
    const std::wstring hardwareId = L"*" + infs.ServiceName();
    kelttest::TakeRestartRecord();

    UINT result = 99;
    {
        std::optional<kelttest::RestartAskingServiceInstall> asking;
        if (!rebootLine)
            asking.emplace();
        result = Run(L"<" + inf + L"><" + hardwareId + L">");
    }
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(LinesSeen(), (Lines{L"### MsiInstall ###", L"MsiGetProperty( CustomActionData ) inf file: " + inf,
                                  L"MsiGetProperty( CustomActionData ) hardware id: " + hardwareId,
                                  L"install success", L"### MsiInstall 0 ###"}))
        << Describe(session.Lines());
    EXPECT_EQ(kelttest::TakeRestartRecord().restartDialogCalls, rebootLine ? 1 : 0);
    EXPECT_EQ(infs.RegistryValue(L"Installed"), L"restart");
    ExpectServiceStarted(true);
}

INSTANTIATE_TEST_SUITE_P(Askers, RestartAskingInstallTest,
                         testing::Values(RestartAsker::RebootLine, RestartAsker::ServiceInstall),
                         [](const testing::TestParamInfo<RestartAsker>& row) {
                             return row.param == RestartAsker::RebootLine ? "RebootLine" : "ServiceInstall";
                         });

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
