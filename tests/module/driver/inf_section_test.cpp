/*
 * Runs the INF install routine and its two custom-action wrappers on INF files and compares the
 * result code, the log lines, the registry, the copied file and the restart calls. InfSectionTest
 * gives each test its own session and INF set, and the parameterized fixtures build on it. A test
 * runs the install, then reads the log through LinesSeen and the effects through the INF set. The
 * records of restart and file-source calls outlive a test, so the fixtures empty them in SetUp.
 * Helper objects that force a cancel, a failure or an exception have to exist before the install
 * is called.
 */
#include "actions/driver/inf_section.h"
#include "actions/driver/inf_section_actions.h"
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
using kelttest::RestartRecord;
using kelttest::ServiceCleanup;
using kelttest::TakeRestartRecord;
using kelttest::WithoutLastError;
using Lines = std::vector<std::wstring>;

// The routine logs to the current session; each test gets a fresh one.
class InfSectionTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The routine takes no session argument, so the current session has to be set before the
        // call for its lines to reach this test's log. TearDown sets it back to 0 before the
        // session object is destroyed.
        installer::SetCurrentSession(session.Handle());
        // Called for its effect alone: it keeps restart calls of an earlier test out of this
        // test's counts.
        TakeRestartRecord();
        kelttest::SetPromptRebootResult(0);
    }
    void TearDown() override
    {
        installer::SetCurrentSession(0);
        kelttest::SetPromptRebootResult(0);
    }

    // Strips the last error that a log line can carry at its end, so "SetupOpenInfFile()
    // failed.(2)" compares equal to "SetupOpenInfFile() failed.". Tests that care about the code
    // read session.Lines() instead.
    Lines LinesSeen() const { return WithoutLastError(session.Lines()); }

    InstallerSession session;
    InfSet infs;
};

TEST_F(InfSectionTest, InstallsDecoratedSectionWithIncludeFilesAndServices)
{
    const ServiceCleanup cleanup(infs.ServiceName());
    SetLastError(0);
    // Mode 128 makes the INF's folder the source folder, and its low seven bits are 0, which asks
    // for no restart.
    EXPECT_EQ(installer::InstallHinfSection(infs.Inf(L"service.inf").c_str(), L"DefaultInstall", 128), 0u)
        << Describe(session.Lines());
    EXPECT_EQ(LinesSeen(), Lines{}) << Describe(session.Lines());

    // The decorated section ran, with the included INF's section appended; the
    // include that exists nowhere was passed over.
    EXPECT_EQ(infs.RegistryValue(L"Installed"), L"service.inf");
    EXPECT_EQ(infs.RegistryValue(L"Included"), L"included.inf");
    EXPECT_EQ(infs.RegistryValue(L"Undecorated"), L"");
    // Copied from the INF's directory.
    EXPECT_EQ(kelttest::ReadFileBytes(infs.TargetFile(L"payload.txt")),
              kelttest::ReadFileBytes(infs.Inf(L"payload.txt")));
    // The decorated ".Services" section made the service; starting it is not this routine's job.
    EXPECT_EQ(kelttest::ServiceState(infs.ServiceName()), static_cast<DWORD>(SERVICE_STOPPED))
        << kelttest::DescribeService(infs.ServiceName());

    const RestartRecord restarts = TakeRestartRecord();
    EXPECT_EQ(restarts.exitWindowsCalls + restarts.restartDialogCalls + restarts.promptRebootCalls, 0);
}

TEST_F(InfSectionTest, SectionWithoutServicesInstalls)
{
    EXPECT_EQ(installer::InstallHinfSection(infs.Inf(L"plain.inf").c_str(), L"DefaultInstall", 128), 0u)
        << Describe(session.Lines());
    EXPECT_EQ(LinesSeen(), Lines{});
    EXPECT_EQ(infs.RegistryValue(L"Installed"), L"plain.inf");
    EXPECT_TRUE(kelttest::FileExists(infs.TargetFile(L"payload.txt")));
}

// A ".Services" section that exists and fails fails the install; one that is
// missing or empty (both "no such section" to SetupAPI) does not.
TEST_F(InfSectionTest, FailingServicesSectionFailsTheInstall)
{
    // A service name may not contain a slash, so the service manager turns this one down and
    // nothing is left to clean up.
    const std::wstring refusedName = L"kdi/" + infs.Tag();
    const std::wstring noBinaryName = L"kdn" + infs.ServiceName().substr(3);
    const ServiceCleanup cleanup(noBinaryName);
    struct Case {
        const char* label;
        std::wstring services;  // the lines of [DefaultInstall.Services]; none: no such section
        bool hasSection;
        UINT result;
        Lines lines;
    };
    const Lines failed = {L"SetupInstallServicesFromInfSection() failed.", L"InstallHinfSection() failed."};
    const Case cases[] = {
        {"name the service manager refuses", L"AddService = " + refusedName + L",,Kelt.Service", true, 2, failed},
        {"service section without a binary", L"AddService = " + noBinaryName + L",,Kelt.NoBinary", true, 2, failed},
        {"empty services section", L"", true, 0, {}},
        {"no services section", L"", false, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::wstring text = L"[Version]\r\nSignature = \"$Windows NT$\"\r\n"
                            L"[DefaultInstall]\r\nAddReg = Kelt.AddReg\r\n";
        // With an empty services string this still writes the header, so "empty" and "missing"
        // reach SetupAPI as two different files, though both end in result 0.
        if (c.hasSection)
            text += L"[DefaultInstall.Services]\r\n" + c.services + L"\r\n";
        // Both service sections are written for each row and differ in one line: Kelt.NoBinary
        // lacks ServiceBinary, so there is no program to register. The row's AddService line picks
        // the section that is used.
        text += L"[Kelt.Service]\r\nServiceType = 0x10\r\nStartType = 3\r\nErrorControl = 0\r\n"
                L"ServiceBinary = \"" + infs.Inf(infs.ServiceName() + L".exe") + L"\"\r\n"
                L"[Kelt.NoBinary]\r\nServiceType = 0x10\r\nStartType = 3\r\nErrorControl = 0\r\n"
                L"[Kelt.AddReg]\r\nHKLM,\"" + infs.RegistryKey() + L"\",\"Installed\",,\"services\"\r\n";
        const std::wstring inf = infs.Inf(L"services-case.inf");
        // Each row overwrites the same file. A failed write has to stop the test here, or the
        // install would run with the INF of the row before.
        ASSERT_TRUE(kelttest::WriteFileBytes(inf, kelttest::Narrow(text)));
        session.ClearLines();
        SetLastError(0);
        EXPECT_EQ(installer::InstallHinfSection(inf.c_str(), L"DefaultInstall", 128), c.result)
            << Describe(session.Lines());
        EXPECT_EQ(LinesSeen(), c.lines) << Describe(session.Lines());
        // The directives before the services ran either way; nothing is rolled back.
        EXPECT_EQ(infs.RegistryValue(L"Installed"), L"services");
    }
}

struct PathLengthCase {
    std::size_t fullPathChars;
    const wchar_t* line;
};

// WithParamInterface adds the parameter alone. TestWithParam would bring in testing::Test a second
// time, as InfSectionTest already derives from it.
class InfPathLengthTest : public InfSectionTest, public testing::WithParamInterface<PathLengthCase> {};

TEST_P(InfPathLengthTest, RefusesFullPathOf260OrMore)
{
    // An absolute path is its own full form.
    std::wstring path = L"C:\\";
    // Fills up to four characters short of the target to leave room for ".inf". A backslash goes
    // in at index 100, 200 and so on, which keeps each folder name below 100 characters and so
    // within the limit for a single name. For 259 the loop stops at 255 characters and the suffix
    // makes 259.
    while (path.size() + 4 < GetParam().fullPathChars)
        path += (path.size() % 100 == 0) ? L'\\' : L'k';
    path += L".inf";
    ASSERT_EQ(path.size(), GetParam().fullPathChars);

    // Each length ends in result 2, so the log line tells the cases apart: 259 characters and the
    // final null just fit 260, and it is the open that fails; at 260 the null no longer fits.
    EXPECT_EQ(installer::InstallHinfSection(path.c_str(), L"DefaultInstall", 128), 2u);
    // The parentheses around the list are needed: the preprocessor does not treat braces as
    // grouping, so the comma inside would split the macro's arguments.
    EXPECT_EQ(LinesSeen(), (Lines{GetParam().line, L"InstallHinfSection() failed."}));
}

INSTANTIATE_TEST_SUITE_P(Boundary, InfPathLengthTest,
                         testing::Values(PathLengthCase{259, L"SetupOpenInfFile() failed."},
                                         PathLengthCase{260, L"our placeholder isn't big enough."},
                                         PathLengthCase{400, L"our placeholder isn't big enough."}));

TEST_F(InfSectionTest, EmptyPathFailsBeforeTheInfIsOpened)
{
    EXPECT_EQ(installer::InstallHinfSection(L"", L"DefaultInstall", 128), 2u);
    EXPECT_EQ(LinesSeen(), (Lines{L"our placeholder isn't big enough.", L"InstallHinfSection() failed."}));
}

// How the INF is named, relative to the current folder (the INF set's folder).
enum class InfNaming { FullPath, SlashPath, Relative, BareName };

struct SourceCase {
    InfNaming naming;
    DWORD mode;
    bool fromInfFolder;  // else no source folder at all
};

class SourceFolderTest : public InfSectionTest, public testing::WithParamInterface<SourceCase> {
protected:
    void SetUp() override
    {
        // This override replaces the base SetUp, so it has to call it, or the session and the
        // restart record would not be prepared.
        InfSectionTest::SetUp();
        // The current folder belongs to the whole process. It is saved before the change and put
        // back in TearDown, or later tests would resolve relative paths from here.
        GetCurrentDirectoryW(MAX_PATH, previousDirectory);
        CreateDirectoryW(infs.Inf(L"sub").c_str(), nullptr);
        CopyFileW(infs.Inf(L"plain.inf").c_str(), infs.Inf(L"sub\\plain.inf").c_str(), FALSE);
        SetCurrentDirectoryW(infs.Folder().c_str());
        // SetupAPI opens a bare name from the system's INF folder.
        wchar_t windows[MAX_PATH] = {};
        GetWindowsDirectoryW(windows, MAX_PATH);
        bareName = L"kelt-" + infs.Tag() + L".inf";
        systemInf = std::wstring(windows) + L"\\inf\\" + bareName;
        CopyFileW(infs.Inf(L"plain.inf").c_str(), systemInf.c_str(), FALSE);
        kelttest::TakeFileSourceRecord();
    }
    void TearDown() override
    {
        DeleteFileW(systemInf.c_str());
        SetCurrentDirectoryW(previousDirectory);
        InfSectionTest::TearDown();
    }

    wchar_t previousDirectory[MAX_PATH] = {};
    std::wstring bareName;
    std::wstring systemInf;
};

TEST_P(SourceFolderTest, TakesSourceFromInfFolderOnlyForPathWithSeparator)
{
    const SourceCase& c = GetParam();
    std::wstring path;
    std::wstring folder = infs.Folder() + L"\\";
    switch (c.naming) {
    case InfNaming::FullPath:
        path = infs.Inf(L"plain.inf");
        break;
    case InfNaming::SlashPath:
        // Forward slashes go in, but the expected folder has backslashes alone, because the full
        // form of a path turns "/" into "\".
        path = infs.Folder() + L"/sub/plain.inf";
        folder += L"sub\\";
        break;
    case InfNaming::Relative:
        path = L"sub\\plain.inf";
        folder += L"sub\\";
        break;
    case InfNaming::BareName:
        path = bareName;
        break;
    }

    // No copy takes place: only the folder handed to SetupAPI is of interest, and a
    // bare name leaves SetupAPI to look for the sources on its own.
    const kelttest::CancelledFileCopy cancel;
    // The result does not matter here, only the source that was handed over. The cancel also keeps
    // mode 0x7F away from the restart handling.
    installer::InstallHinfSection(path.c_str(), L"DefaultInstall", c.mode);
    const kelttest::FileSourceRecord source = kelttest::TakeFileSourceRecord();
    ASSERT_EQ(source.calls, 1) << Describe(session.Lines());
    EXPECT_EQ(source.isNull, !c.fromInfFolder);
    EXPECT_EQ(source.sourceRoot, c.fromInfFolder ? folder : L"");
}

// Mode 0x7F has all of the low seven bits set but not 128. With mode 0 it shows that a full path
// alone is not enough: bit 128 has to be set for the INF's folder to be used.
INSTANTIATE_TEST_SUITE_P(Namings, SourceFolderTest,
                         testing::Values(SourceCase{InfNaming::FullPath, 128, true},
                                         SourceCase{InfNaming::SlashPath, 128, true},
                                         SourceCase{InfNaming::Relative, 128, true},
                                         SourceCase{InfNaming::BareName, 128, false},
                                         SourceCase{InfNaming::FullPath, 0, false},
                                         SourceCase{InfNaming::FullPath, 0x7F, false}));

struct RestartCase {
    const wchar_t* inf;
    DWORD mode;
    INT promptResult;  // what SetupPromptReboot answers
    UINT result;
    int exitWindowsCalls;
    int restartDialogCalls;
    int promptRebootCalls;
    // Compared only when a prompt call is expected; in the other rows FALSE is a filler.
    BOOL scanOnly;
};

class RestartHandlingTest : public InfSectionTest, public testing::WithParamInterface<RestartCase> {};

TEST_P(RestartHandlingTest, ActsOnEffectiveRebootMode)
{
    const RestartCase& c = GetParam();
    kelttest::SetPromptRebootResult(c.promptResult);
    EXPECT_EQ(installer::InstallHinfSection(infs.Inf(c.inf).c_str(), L"DefaultInstall", c.mode), c.result)
        << Describe(session.Lines());

    const RestartRecord restarts = TakeRestartRecord();
    EXPECT_EQ(restarts.exitWindowsCalls, c.exitWindowsCalls);
    EXPECT_EQ(restarts.restartDialogCalls, c.restartDialogCalls);
    EXPECT_EQ(restarts.promptRebootCalls, c.promptRebootCalls);
    if (c.exitWindowsCalls != 0) {
        EXPECT_EQ(restarts.exitWindowsFlags, static_cast<UINT>(EWX_REBOOT));
    }
    if (c.restartDialogCalls != 0) {
        EXPECT_EQ(restarts.restartDialogFlags, static_cast<DWORD>(EWX_REBOOT));
    }
    if (c.promptRebootCalls != 0) {
        EXPECT_EQ(restarts.promptRebootScanOnly, c.scanOnly);
        EXPECT_TRUE(restarts.promptRebootHadQueue);
    }

    // The restart handling comes after the install, which stays in place either way.
    EXPECT_EQ(infs.RegistryValue(L"Installed"), c.inf);
    // A failed queue check has no line of its own.
    EXPECT_EQ(LinesSeen(), c.result == 0 ? Lines{} : Lines{L"InstallHinfSection() failed."});
}

// Mode 0x85 is 128 + 5: the low seven bits give 5, for which no restart call is expected. An
// answer of -1 fails the install in mode 3, which gives 2, but not in mode 4. In the "Reboot" row
// with mode 3 the prompt is not asked, so its -1 has no effect.
INSTANTIATE_TEST_SUITE_P(
    Modes, RestartHandlingTest,
    testing::Values(
        // A "Reboot" line: 128 and every mode but 1 and 3 end with the prompt; 1 and 3 restart.
        RestartCase{L"reboot.inf", 128, 0, 0, 0, 1, 0, FALSE},
        RestartCase{L"reboot.inf", 4, 0, 0, 0, 1, 0, FALSE},
        RestartCase{L"reboot.inf", 1, 0, 0, 1, 0, 0, FALSE},
        RestartCase{L"reboot.inf", 3, -1, 0, 1, 0, 0, FALSE},
        // Without one the low seven bits act as given.
        RestartCase{L"plain.inf", 128, 0, 0, 0, 0, 0, FALSE},
        RestartCase{L"plain.inf", 1, 0, 0, 1, 0, 0, FALSE},
        RestartCase{L"plain.inf", 2, 0, 0, 0, 1, 0, FALSE},
        RestartCase{L"plain.inf", 3, 0, 0, 0, 0, 1, TRUE},
        RestartCase{L"plain.inf", 3, 1, 0, 0, 0, 1, TRUE},
        RestartCase{L"plain.inf", 3, -1, 2, 0, 0, 1, TRUE},
        RestartCase{L"plain.inf", 4, -1, 0, 0, 0, 1, FALSE},
        RestartCase{L"plain.inf", 0x85, 0, 0, 0, 0, 0, FALSE}));

// The steps before the copy that SetupAPI under Wine does not fail by itself.
// The section's non-file directives fail only with a last error set.
TEST_F(InfSectionTest, FailingStepsBeforeTheCopy)
{
    using kelttest::SetupStep;
    struct Case {
        const char* label;
        SetupStep step;
        UINT result;
        Lines lines;
        bool registryWritten;
    };
    // The one row that succeeds has to stay last: it copies payload.txt, which is not removed
    // between rows, and a failing row after it would find the file there.
    const Case cases[] = {
        {"file queue", SetupStep::OpenFileQueue, 2,
         {L"SetupOpenFileQueue() failed.", L"InstallHinfSection() failed."}, false},
        {"queue callback", SetupStep::InitQueueCallback, 2,
         {L"SetupInitDefaultQueueCallbackEx() failed.", L"InstallHinfSection() failed."}, false},
        {"non-file directives", SetupStep::NonFileDirectives, 2,
         {L"SetupInstallFromInfSection() failed.", L"InstallHinfSection() failed."}, false},
        {"non-file directives without a code", SetupStep::NonFileDirectivesWithoutCode, 0, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, infs.RegistryKey().c_str());
        session.ClearLines();
        // The last row relies on this: its step fails without setting an error, and with a last
        // error of 0 the routine goes on, copies the file and returns 0.
        SetLastError(0);
        UINT result = 99;
        {
            const kelttest::FailingSetupStep failing(c.step);
            result = installer::InstallHinfSection(infs.Inf(L"plain.inf").c_str(), L"DefaultInstall", 128);
        }
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(LinesSeen(), c.lines) << Describe(session.Lines());
        EXPECT_EQ(infs.RegistryValue(L"Installed"), c.registryWritten ? L"plain.inf" : L"");
        // The files come after every one of these steps: a failed step copies nothing.
        EXPECT_EQ(kelttest::FileExists(infs.TargetFile(L"payload.txt")), c.result == 0);
    }
}

TEST_F(InfSectionTest, CancelledFileCopyIsNoFailure)
{
    const kelttest::CancelledFileCopy cancel;
    EXPECT_EQ(installer::InstallHinfSection(infs.Inf(L"plain.inf").c_str(), L"DefaultInstall", 128), 0u);
    // Compares the lines with their error code, since 1223 is ERROR_CANCELLED: the cancel is
    // logged as a failed commit, yet the routine returns 0.
    EXPECT_EQ(session.Lines(), Lines{L"SetupCommitFileQueue() failed.(1223)"}) << Describe(session.Lines());
    // The registry directives ran before the copy; the file did not arrive.
    EXPECT_EQ(infs.RegistryValue(L"Installed"), L"plain.inf");
    EXPECT_FALSE(kelttest::FileExists(infs.TargetFile(L"payload.txt")));
    EXPECT_EQ(TakeRestartRecord().restartDialogCalls, 0);
}

TEST_F(InfSectionTest, CancelledCopySkipsRestartHandling)
{
    const kelttest::CancelledFileCopy cancel;
    // Without the cancel, reboot.inf with mode 128 opens the restart dialog once, as a row of
    // RestartHandlingTest shows, so the 0 below is due to the cancel.
    EXPECT_EQ(installer::InstallHinfSection(infs.Inf(L"reboot.inf").c_str(), L"DefaultInstall", 128), 0u);
    const RestartRecord restarts = TakeRestartRecord();
    EXPECT_EQ(restarts.restartDialogCalls + restarts.exitWindowsCalls, 0);
}

TEST_F(InfSectionTest, ExceptionFailsTheInstall)
{
    const kelttest::ThrowingRestartPrompt throwing;
    // A "Reboot" line with mode 128 is needed to reach the restart dialog, where the exception is
    // thrown. It must be caught inside the routine and become result 2.
    EXPECT_EQ(installer::InstallHinfSection(infs.Inf(L"reboot.inf").c_str(), L"DefaultInstall", 128), 2u);
    // Not even a cancel turns an exception into success.
    EXPECT_EQ(LinesSeen(), (Lines{L"exception caught in InstallHinfSection() failed.", L"InstallHinfSection() failed."}))
        << Describe(session.Lines());
    EXPECT_EQ(TakeRestartRecord().restartDialogCalls, 1);
}

TEST_F(InfSectionTest, SectionThatDoesNotExistInstallsNothing)
{
    // Wine's SetupAPI accepts a missing install section: nothing runs, nothing fails.
    EXPECT_EQ(installer::InstallHinfSection(infs.Inf(L"nodefault.inf").c_str(), L"DefaultInstall", 128), 0u)
        << Describe(session.Lines());
    EXPECT_EQ(infs.RegistryValue(L"Installed"), L"");
}

struct PrivilegeCase {
    const wchar_t* name;
    bool enable;
    bool result;
    Lines lines;
};

class EnableTokenPrivilegeTest : public InfSectionTest, public testing::WithParamInterface<PrivilegeCase> {};

TEST_P(EnableTokenPrivilegeTest, AdjustsToken)
{
    SetLastError(0);
    EXPECT_EQ(installer::EnableTokenPrivilege(GetParam().name, GetParam().enable), GetParam().result);
    EXPECT_EQ(LinesSeen(), GetParam().lines);
}

// Switching the privilege on or off logs nothing. A name that the system does not know fails at
// the lookup, before the token is touched.
INSTANTIATE_TEST_SUITE_P(Privileges, EnableTokenPrivilegeTest,
                         testing::Values(PrivilegeCase{L"SeShutdownPrivilege", true, true, {}},
                                         PrivilegeCase{L"SeShutdownPrivilege", false, true, {}},
                                         PrivilegeCase{L"SeNoSuchPrivilege", true, false,
                                                       {L"LookupPrivilegeValue() failed"}}));

// The two custom actions differ only in their label.
struct ActionCase {
    UINT(__stdcall* action)(MSIHANDLE);
    const wchar_t* label;
};

const ActionCase kHinfActions[] = {{MsiInstallHinfSection, L"MsiInstallHinfSection"},
                                   {MsiUpdateHinfSection, L"MsiUpdateHinfSection"}};

std::wstring Framed(const wchar_t* label, const wchar_t* suffix)
{
    return std::wstring(L"### ") + label + suffix;
}

class HinfActionTest : public InfSectionTest, public testing::WithParamInterface<ActionCase> {
protected:
    // Puts the data into CustomActionData, the property from which a deferred custom action gets
    // its input, then empties the log and the last error so that the lines compared afterwards
    // belong to this run. It can be called several times in one test.
    UINT Run(const std::wstring& customActionData)
    {
        session.SetProperty(L"CustomActionData", customActionData);
        session.ClearLines();
        SetLastError(0);
        return GetParam().action(session.Handle());
    }
};

TEST_P(HinfActionTest, InstallsDefaultSection)
{
    const std::wstring inf = infs.Inf(L"plain.inf");
    EXPECT_EQ(Run(L"<" + inf + L"><*kfilter>"), 0u);
    const wchar_t* label = GetParam().label;
    EXPECT_EQ(LinesSeen(), (Lines{Framed(label, L" ###"), L"MsiGetProperty( CustomActionData ) inf file: " + inf,
                                  L"MsiGetProperty( CustomActionData ) hardware id: *kfilter", L"install success",
                                  Framed(label, L" 0 ###")}))
        << Describe(session.Lines());
    EXPECT_EQ(infs.RegistryValue(L"Installed"), L"plain.inf");
}

TEST_P(HinfActionTest, MissingInfFailsTheAction)
{
    const std::wstring inf = infs.Folder() + L"\\missing.inf";
    // The install routine's result 2 becomes 1603, ERROR_INSTALL_FAILURE, which Windows Installer
    // takes as a failed action.
    EXPECT_EQ(Run(L"<" + inf + L"><*kfilter>"), 1603u);
    const wchar_t* label = GetParam().label;
    // Index 3 is the line after the header and the two data lines; its 2 is ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(session.Lines()[3], L"SetupOpenInfFile() failed.(2)");
    EXPECT_EQ(LinesSeen(), (Lines{Framed(label, L" ###"), L"MsiGetProperty( CustomActionData ) inf file: " + inf,
                                  L"MsiGetProperty( CustomActionData ) hardware id: *kfilter",
                                  L"SetupOpenInfFile() failed.", L"InstallHinfSection() failed.", L"install failed",
                                  Framed(label, L" 1603 ###")}))
        << Describe(session.Lines());
}

TEST_P(HinfActionTest, FileThatIsNoInfFailsTheAction)
{
    const std::wstring inf = infs.Inf(L"notinf.inf");
    // An empty second field still counts as a field, so the action gets as far as opening the INF.
    EXPECT_EQ(Run(L"<" + inf + L"><>"), 1603u);
    const Lines lines = LinesSeen();
    ASSERT_EQ(lines.size(), 7u) << Describe(session.Lines());
    EXPECT_EQ((Lines(lines.begin() + 3, lines.end())),
              (Lines{L"SetupOpenInfFile() failed.", L"InstallHinfSection() failed.", L"install failed",
                     Framed(GetParam().label, L" 1603 ###")}));
}

TEST_P(HinfActionTest, UnreadableDataFailsWithoutInstalling)
{
    const std::wstring inf = infs.Inf(L"plain.inf");
    // No brackets, one field only, and data past the 522 characters the two buffers hold.
    for (const std::wstring& data : {inf, L"<" + inf + L">", L"<" + inf + L"><" + std::wstring(600, L'x') + L">"}) {
        // Data that cannot be split fails before the INF path is logged, so three lines are all
        // that appear.
        EXPECT_EQ(Run(data), 1603u);
        EXPECT_EQ(LinesSeen(), (Lines{Framed(GetParam().label, L" ###"), L"install failed",
                                      Framed(GetParam().label, L" 1603 ###")}))
            << Describe(session.Lines());
    }
    EXPECT_EQ(infs.RegistryValue(L"Installed"), L"");
}

INSTANTIATE_TEST_SUITE_P(Labels, HinfActionTest, testing::ValuesIn(kHinfActions),
                         [](const testing::TestParamInfo<ActionCase>& action) {
                             // The label becomes the end of the test's name, as in
                             // Labels/HinfActionTest.InstallsDefaultSection/MsiInstallHinfSection.
                             // Such a name may hold letters, digits and underscores, and the
                             // labels keep to that.
                             return kelttest::Narrow(action.param.label);
                         });

}  // namespace
