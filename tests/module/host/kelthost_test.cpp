// kelthost.exe run as a separate process from a folder of its own (with a copy of
// keltinst.dll), so that its diagnostic log file belongs to the test.
#include "common/inf_set.h"
#include "common/installer_session.h"
#include "common/log_file_reader.h"
#include "common/log_lines.h"
#include "common/test_handles.h"
#include "frame/handles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kelttest::Describe;
using kelttest::InfSet;
using kelttest::ServiceCleanup;
using kelttest::TempDirectory;
using Lines = std::vector<std::wstring>;

struct HostRun {
    DWORD exitCode = 0;
    std::string output;  // standard output and error, with LF line ends
};

class KeltHostTest : public testing::Test {
protected:
    void SetUp() override
    {
        const std::wstring bin = kelttest::EnvironmentPath(L"KELT_BIN");
        ASSERT_TRUE(CopyFileW((bin + L"\\kelthost.exe").c_str(), host.File(L"kelthost.exe").c_str(), FALSE));
        ASSERT_TRUE(CopyFileW((bin + L"\\keltinst.dll").c_str(), host.File(L"keltinst.dll").c_str(), FALSE));
    }

    // Runs kelthost with the given command-line tail; fails the test on a hang.
    HostRun Run(const std::wstring& arguments)
    {
        HostRun run;
        const std::wstring outputPath = host.File(L"stdout.txt");
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        kelttest::UniqueFile output(CreateFileW(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                &inherit, CREATE_ALWAYS, 0, nullptr));
        EXPECT_TRUE(output);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = output.get();
        startup.hStdError = output.get();
        startup.hStdInput = nullptr;
        std::wstring commandLine = L"\"" + host.File(L"kelthost.exe") + L"\" " + arguments;
        PROCESS_INFORMATION process{};
        // Under load Wine now and then refuses a process start with 1359
        // (ERROR_INTERNAL_ERROR) before the host runs at all: try again then.
        BOOL started = FALSE;
        DWORD startError = 0;
        for (int attempt = 0; attempt < 3 && !started; ++attempt) {
            started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                     host.Path().c_str(), &startup, &process);
            startError = started ? 0 : GetLastError();
            if (!started && startError != ERROR_INTERNAL_ERROR)
                break;
            if (!started)
                Sleep(200);
        }
        // Only the host holds its output file from here on.
        output.reset();
        EXPECT_TRUE(started) << startError;
        if (!started)
            return run;
        const installer::UniqueKernelHandle thread(process.hThread);
        const installer::UniqueKernelHandle hostProcess(process.hProcess);
        if (WaitForSingleObject(hostProcess.get(), 60000) != WAIT_OBJECT_0) {
            TerminateProcess(hostProcess.get(), 1);
            ADD_FAILURE() << "kelthost did not end";
        }
        GetExitCodeProcess(hostProcess.get(), &run.exitCode);
        const std::vector<unsigned char> bytes = kelttest::ReadFileBytes(outputPath);
        // The C runtime writes text mode: CR LF line ends.
        for (const unsigned char byte : bytes)
            if (byte != '\r')
                run.output += static_cast<char>(byte);
        return run;
    }

    Lines Log() const { return kelttest::ReadDiagnosticLog(host.File(L"kelthost.log")); }

    // The host's lines, without the header of each process.
    Lines HostLines() const
    {
        Lines lines;
        for (const std::wstring& line : Log())
            if (line.rfind(L".\\", 0) == 0)
                lines.push_back(line);
        return kelttest::WithoutLastError(lines);
    }

    TempDirectory host;
    InfSet infs;
};

TEST_F(KeltHostTest, InstallFuncInstallsAndStartsService)
{
    const ServiceCleanup cleanup(infs.ServiceName());
    const std::wstring inf = infs.Inf(L"service.inf");
    const std::wstring hardwareId = L"*" + infs.ServiceName();
    const HostRun run = Run(L"InstallFunc \"" + inf + L"\" " + hardwareId);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(run.output, "InstallFunc returned 0\n");
    EXPECT_EQ(HostLines(), (Lines{L".\\InstallFunctions ### Install ###", L".\\InstallFunctions inf file: " + inf,
                                  L".\\InstallFunctions hardware id: " + hardwareId,
                                  L".\\InstallFunctions install success", L".\\InstallFunctions ### Install 0 ###"}))
        << Describe(Log());
    EXPECT_EQ(infs.RegistryValue(L"Installed"), L"service.inf");
    EXPECT_EQ(kelttest::WaitForServiceState(infs.ServiceName(), SERVICE_RUNNING), static_cast<DWORD>(SERVICE_RUNNING))
        << kelttest::DescribeServiceState(infs.ServiceName());
}

TEST_F(KeltHostTest, HeaderOncePerProcess)
{
    const std::wstring inf = infs.Inf(L"plain.inf");
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(Run(L"InstallHinfSectionFunc \"" + inf + L"\" x").exitCode, 0u);

    // Each process: the executable's path, its version and the memory lines, then
    // its own five lines.
    const Lines log = Log();
    const std::wstring pathLine = L" " + host.File(L"kelthost.exe");
    std::vector<std::size_t> headers;
    for (std::size_t i = 0; i < log.size(); ++i)
        if (log[i] == pathLine)
            headers.push_back(i);
    ASSERT_EQ(headers.size(), 2u) << Describe(log);
    for (const std::size_t at : headers) {
        ASSERT_LT(at + 6, log.size());
        EXPECT_EQ(log[at + 1].rfind(L" Version Information ", 0), 0u) << Describe(log);
        EXPECT_EQ(log[at + 2].rfind(L" physical memory: ", 0), 0u) << Describe(log);
        EXPECT_EQ(log[at + 5].rfind(L" virtual memory available: ", 0), 0u) << Describe(log);
        EXPECT_EQ(log[at + 6], L".\\InstallFunctions ### InstallHinfSectionFunc ###") << Describe(log);
    }
    EXPECT_EQ(headers[1], headers[0] + 11) << Describe(log);
    EXPECT_EQ(log.size(), 22u) << Describe(log);
}

struct NullCase {
    const wchar_t* exportName;
    bool nullInf;
    bool nullHardwareId;
    const wchar_t* label;  // of the frame lines
};

class HostNullArgumentTest : public KeltHostTest, public testing::WithParamInterface<NullCase> {};

TEST_P(HostNullArgumentTest, FailsWithoutInstalling)
{
    const NullCase& c = GetParam();
    const std::wstring inf = infs.Inf(L"plain.inf");
    const std::wstring infArgument = c.nullInf ? L"--null" : L"\"" + inf + L"\"";
    const HostRun run = Run(std::wstring(c.exportName) + L" " + infArgument + (c.nullHardwareId ? L" --null" : L" *x"));
    EXPECT_EQ(run.exitCode, 1603u);
    EXPECT_EQ(run.output, kelttest::Narrow(c.exportName) + " returned 1603\n");
    const std::wstring tag = L".\\InstallFunctions ";
    EXPECT_EQ(HostLines(), (Lines{tag + L"### " + c.label + L" ###", tag + L"inf file: " + (c.nullInf ? L"-" : inf),
                                  tag + L"hardware id: " + (c.nullHardwareId ? L"-" : L"*x"), tag + L"install failed",
                                  tag + L"### " + c.label + L" 1603 ###"}))
        << Describe(Log());
    EXPECT_EQ(infs.RegistryValue(L"Installed"), L"");
}

INSTANTIATE_TEST_SUITE_P(Arguments, HostNullArgumentTest,
                         testing::Values(NullCase{L"InstallFunc", true, false, L"Install"},
                                         NullCase{L"InstallFunc", false, true, L"Install"},
                                         NullCase{L"InstallHinfSectionFunc", true, false, L"InstallHinfSectionFunc"},
                                         NullCase{L"InstallHinfSectionFunc", false, true, L"InstallHinfSectionFunc"},
                                         NullCase{L"InstallHinfSectionFunc", true, true, L"InstallHinfSectionFunc"}));

TEST_F(KeltHostTest, RoutineLinesGoToDiagnosticLog)
{
    // Without a session the installer's lines land in the open log file.
    const std::wstring inf = infs.Folder() + L"\\missing.inf";
    const HostRun run = Run(L"InstallHinfSectionFunc \"" + inf + L"\" *x");
    EXPECT_EQ(run.exitCode, 1603u);
    const std::wstring tag = L".\\InstallFunctions ";
    EXPECT_EQ(HostLines(),
              (Lines{tag + L"### InstallHinfSectionFunc ###", tag + L"inf file: " + inf, tag + L"hardware id: *x",
                     L".\\installer SetupOpenInfFile() failed.", L".\\installer InstallHinfSection() failed.",
                     tag + L"install failed", tag + L"### InstallHinfSectionFunc 1603 ###"}))
        << Describe(Log());
}

// A host argument is logged whole, however long; a path of 1,100 characters fails
// both the install (too long for its full form) and the uninstall (too long for
// its command line).
TEST_F(KeltHostTest, LongInfPathIsLoggedWholeAndFails)
{
    const std::wstring inf = infs.Folder() + L"\\" + std::wstring(1100 - infs.Folder().size() - 5, L'p') + L".inf";
    ASSERT_EQ(inf.size(), 1100u);
    const std::wstring tag = L".\\InstallFunctions ";
    struct Case {
        const wchar_t* exportName;
        Lines lines;
    };
    const Case cases[] = {
        {L"InstallHinfSectionFunc",
         {tag + L"### InstallHinfSectionFunc ###", tag + L"inf file: " + inf, tag + L"hardware id: *x",
          L".\\installer our placeholder isn't big enough.", L".\\installer InstallHinfSection() failed.",
          tag + L"install failed", tag + L"### InstallHinfSectionFunc 1603 ###"}},
        {L"UninstallHinfSectionFunc",
         {tag + L"### UninstallHinfSectionFunc ###", tag + L"inf file: " + inf, tag + L"hardware id: *x",
          L".\\installer inf file path too long for DefaultUninstall", tag + L"uninstall failed",
          tag + L"### UninstallHinfSectionFunc 1603 ###"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kelttest::Narrow(c.exportName));
        DeleteFileW(host.File(L"kelthost.log").c_str());
        const HostRun run = Run(std::wstring(c.exportName) + L" \"" + inf + L"\" *x");
        EXPECT_EQ(run.exitCode, 1603u) << run.output;
        EXPECT_EQ(HostLines(), c.lines) << Describe(Log());
    }
}

TEST_F(KeltHostTest, CustomActionReadsDataFromHostWindow)
{
    const ServiceCleanup cleanup(infs.ServiceName());
    const std::wstring inf = infs.Inf(L"service.inf");
    HostRun run = Run(L"--data \"<" + inf + L"><*" + infs.ServiceName() + L">\" MsiInstall");
    EXPECT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_EQ(run.output, "MsiInstall returned 0\n");
    EXPECT_EQ(infs.RegistryValue(L"Installed"), L"service.inf");
    EXPECT_EQ(kelttest::WaitForServiceState(infs.ServiceName(), SERVICE_RUNNING), static_cast<DWORD>(SERVICE_RUNNING))
        << kelttest::DescribeServiceState(infs.ServiceName());

    // Without data the host answers the request with failure.
    run = Run(L"MsiInstallHinfSection");
    EXPECT_EQ(run.exitCode, 1603u);
    EXPECT_EQ(run.output, "MsiInstallHinfSection returned 1603\n");
}

TEST_F(KeltHostTest, CustomActionReadsPropertiesFromHostWindow)
{
    // An unknown property reads as empty (nothing to pack, 0); a short product
    // code is refused (2): the value came from --property.
    EXPECT_EQ(Run(L"MsiSetSQUID").output, "MsiSetSQUID returned 0\n");
    EXPECT_EQ(Run(L"--property OTHER=1 --property PRODUCT_ID={1234} MsiSetSQUID").output,
              "MsiSetSQUID returned 2\n");
}

struct UsageCase {
    const wchar_t* arguments;
    DWORD exitCode;
};

class HostUsageTest : public KeltHostTest, public testing::WithParamInterface<UsageCase> {};

TEST_P(HostUsageTest, RefusesBadCommandLine)
{
    const HostRun run = Run(GetParam().arguments);
    EXPECT_EQ(run.exitCode, GetParam().exitCode) << run.output;
    EXPECT_EQ(run.output.rfind("kelthost: ", 0), 0u) << run.output;
    EXPECT_FALSE(kelttest::FileExists(host.File(L"kelthost.log")));
}

// Every malformed form is a case of the parser's native table; here one of them
// shows that the host refuses it before it loads the DLL.
INSTANTIATE_TEST_SUITE_P(CommandLines, HostUsageTest,
                         testing::Values(UsageCase{L"InstallFunc onlyone", ERROR_INVALID_PARAMETER},
                                         UsageCase{L"NoSuchExportFunc a b", ERROR_PROC_NOT_FOUND}));

}  // namespace
