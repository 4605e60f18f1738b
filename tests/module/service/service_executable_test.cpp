// The service executable run with its switches: the real test service in a
// folder whose name holds a space, under the real service manager.
#include "actions/service/service_executable.h"
#include "common/installer_session.h"
#include "common/test_files.h"
#include "frame/session.h"
#include "service_faults.h"
#include "service_fixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using kelttest::InstallerSession;
using kelttest::LinesMatch;
using kelttest::TempDirectory;
using kelttest::TestService;

// "{path}" and "{name}" in a text stand for the test service's path and name.
std::wstring Expand(std::wstring text, const TestService& service)
{
    // The path is filled in first and the name second, so the second pass also reads the inserted
    // path.
    for (const auto& [key, value] : {std::pair<std::wstring, std::wstring>{L"{path}", service.Path()},
                                     std::pair<std::wstring, std::wstring>{L"{name}", service.Name()}}) {
        // The search goes on behind the inserted value. A value that contained its own placeholder
        // would otherwise be expanded without end.
        for (std::size_t at = text.find(key); at != std::wstring::npos; at = text.find(key, at + value.size()))
            text.replace(at, key.size(), value);
    }
    return text;
}

// Expands expected log lines, so that the tables can be written before any service has its path
// and name.
std::vector<std::wstring> Expand(const std::vector<std::wstring>& lines, const TestService& service)
{
    std::vector<std::wstring> expanded;
    for (const std::wstring& line : lines)
        expanded.push_back(Expand(line, service));
    return expanded;
}

// Gives each test a folder of its own with a space in its name. An unquoted command line would be
// split at that space, so the runs below also prove the quoting.
class ServiceExecutable : public testing::Test {
protected:
    void SetUp() override
    {
        folder_ = folder.Path() + L"\\Program Files Kelt";
        ASSERT_TRUE(CreateDirectoryW(folder_.c_str(), nullptr));
    }

    // Copies the service executable into the folder but does not register it; that is left to the
    // test or to the run itself. The check is an EXPECT because an ASSERT cannot be used in a
    // function that returns a value.
    std::unique_ptr<TestService> MakeService(const std::wstring& mode)
    {
        auto service = std::make_unique<TestService>(folder_, mode);
        EXPECT_TRUE(service->Copied());
        return service;
    }

    // Belongs to the fixture and so outlives the services, which are locals of the test bodies.
    TempDirectory folder;
    std::wstring folder_;
};

// Each row gets a fresh, unregistered service. Its recorded runs therefore start empty, and it can
// exist afterwards only if this row's "/Service" run registered it.
TEST_F(ServiceExecutable, RunCommandAndWaitMapsTheRun)
{
    struct Case {
        const wchar_t* mode;
        const wchar_t* path;  // "{path}" or a variation of it
        DWORD wait;
        UINT outcome;
        std::vector<std::wstring> lines;
        std::vector<std::wstring> runs;
    };
    // Outcome 2 covers both a program that ended with exit code 1 and one that could not be
    // started. Only the recorded runs tell them apart: one entry for the first, none for the
    // second.
    const std::vector<Case> cases = {
        {L"normal", L"{path}", INFINITE, 0, {L"\"{path}\" /Service"}, {L"/Service"}},
        {L"exit1", L"{path}", INFINITE, 2, {L"\"{path}\" /Service"}, {L"/Service"}},
        {L"normal", L"{path}.missing.exe", INFINITE, 2, {L"\"{path}.missing.exe\" /Service"}, {}},
        // The run outlasts its wait and is left running (the fixture ends it).
        {L"hang", L"{path}", 500, 3, {L"\"{path}\" /Service"}, {L"/Service"}},
        // A quote would make the line run the program with other arguments.
        {L"normal", L"{path}\" /UnregServer \"x", INFINITE, installer::kRunInvalid, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << kelttest::Narrow(c.mode) << " " << kelttest::Narrow(c.path));
        const auto service = MakeService(c.mode);
        InstallerSession session;
        installer::SetCurrentSession(session.Handle());
        SetLastError(0);
        // In the last row, plain quoting would give "{path}" /UnregServer "x" /Service, which
        // starts the real executable with a switch the caller never passed. The path is refused
        // before a command line is logged or a process started.
        EXPECT_EQ(installer::RunCommandAndWait(Expand(c.path, *service).c_str(), L"/Service", c.wait), c.outcome);
        EXPECT_TRUE(LinesMatch(session.Lines(), Expand(c.lines, *service)));
        // The wait of 500 ms may end before the new process has recorded its run, so the record is
        // polled for up to 50 times 50 ms, or 2.5 seconds.
        if (c.outcome == 3) {
            for (int attempt = 0; attempt < 50 && service->Runs().empty(); ++attempt)
                Sleep(50);
        }
        EXPECT_EQ(service->Runs(), c.runs);
        // Only a run that ended well leaves a registered service. The failed, the hanging and the
        // refused run all leave none.
        EXPECT_EQ(service->Exists(), c.outcome == 0);
    }
}

// A run whose exit code cannot be read is no proof of success.
TEST_F(ServiceExecutable, UnreadableExitCodeFailsTheRun)
{
    const auto service = MakeService(L"normal");
    InstallerSession session;
    session.SetProperty(L"CustomActionData", L"<" + service->Path() + L">");
    installer::SetCurrentSession(session.Handle());
    SetLastError(0);
    // Both start at 0, the value of success, so a call that did not assign its result would fail
    // the checks.
    UINT outcome = 0;
    UINT result = 0;
    {
        // Stays in force for the direct call and for the action, so the same failure is seen as a
        // run outcome and as an installer result.
        const kelttest::UnreadableExitCode unreadable;
        outcome = installer::RunCommandAndWait(service->Path().c_str(), L"/Service", INFINITE);
        // Drops the command line logged by the direct call, so that the comparison below sees the
        // action's lines alone.
        session.ClearLines();
        result = MsiAddService(session.Handle());
    }
    EXPECT_EQ(outcome, installer::kRunFailed);
    EXPECT_EQ(result, 1603u);
    EXPECT_TRUE(LinesMatch(session.Lines(), Expand(std::vector<std::wstring>{L"### MsiAddService ###",
                                                                             L"\"{path}\" /Service", L"failed",
                                                                             L"### MsiAddService 1603 ###"},
                                                    *service)));
    // Both processes did start and record their switch. The failure thus comes from reading the
    // exit code and not from the run.
    EXPECT_EQ(service->Runs(), (std::vector<std::wstring>{L"/Service", L"/Service"}));
}

// A null path or null arguments give the installer error 1603 itself and not one of the run
// outcomes such as 2 or 3. The empty log shows that the call gave up before it had a command line.
TEST(RunCommandAndWait, MissingArgumentsStartNothing)
{
    InstallerSession session;
    installer::SetCurrentSession(session.Handle());
    EXPECT_EQ(installer::RunCommandAndWait(nullptr, L"/Service", 0), ERROR_INSTALL_FAILURE);
    EXPECT_EQ(installer::RunCommandAndWait(L"C:\\x.exe", nullptr, 0), ERROR_INSTALL_FAILURE);
    EXPECT_TRUE(session.Lines().empty()) << kelttest::Describe(session.Lines());
}

// What the test service looks like when an action meets it.
enum class Before { Absent, Registered, Running, MarkedForDeletion };
// What the action leaves.
enum class After { Registered, Gone, Untouched };

// One row for an action that takes an MSI handle. The data, the property, and the expected lines
// may hold {path} and {name}, which Run fills in once the service exists. A null property and an
// empty one are separate cases: the first is never set in the session.
struct ActionCase {
    const char* label;
    const wchar_t* mode;
    Before before;
    std::wstring data;         // CustomActionData
    const wchar_t* property;   // PRODUCT_SERVICENAME (nullptr: not set)
    UINT result;
    std::vector<std::wstring> lines;
    std::vector<std::wstring> runs;
    After after;
};

// Adds parameters to the plain fixture. The add and remove actions each derive their own class
// from it, so each has its own suite and table while sharing Run.
class ServiceAction : public ServiceExecutable, public testing::WithParamInterface<ActionCase> {
protected:
    // Takes one row through preparation, the action and the checks. A failed ASSERT leaves only
    // this function, so the test bodies do nothing after calling it.
    void Run(UINT(__stdcall* action)(MSIHANDLE))
    {
        const ActionCase& c = GetParam();
        const auto service = MakeService(c.mode);
        // Running and MarkedForDeletion both build on a registered service, so the registration
        // comes first for everything but Absent.
        if (c.before != Before::Absent) {
            ASSERT_TRUE(service->Register());
        }
        if (c.before == Before::Running) {
            ASSERT_TRUE(service->Start());
        }
        if (c.before == Before::MarkedForDeletion) {
            ASSERT_TRUE(service->MarkForDeletionAndHold());
        }
        // Starting the service is recorded as a run too. The runs so far are kept so that they can
        // be taken off the later list.
        const std::vector<std::wstring> runsBefore = service->Runs();

        InstallerSession session;
        session.SetProperty(L"CustomActionData", Expand(c.data, *service));
        if (c.property != nullptr)
            session.SetProperty(installer::lpServiceNamePropertyName, Expand(c.property, *service));
        // Log lines can end in an error number, as in "failed(2)", so an error left over from the
        // preparation must not remain.
        SetLastError(0);
        EXPECT_EQ(action(session.Handle()), c.result);
        EXPECT_TRUE(LinesMatch(session.Lines(), Expand(c.lines, *service)));

        std::vector<std::wstring> runs = service->Runs();
        // Cuts off the runs from before the action, which relies on new runs being added at the
        // end. For a service that was started, "(service)" and "/UnregServer" become just
        // "/UnregServer".
        runs.erase(runs.begin(), runs.begin() + static_cast<std::ptrdiff_t>(runsBefore.size()));
        EXPECT_EQ(runs, c.runs);
        switch (c.after) {
        case After::Registered:
            EXPECT_TRUE(service->Exists());
            break;
        // The entry goes only once the service has stopped and its handles are closed, which can
        // be after the action has returned.
        case After::Gone:
            EXPECT_TRUE(service->WaitUntilGone(10000));
            break;
        // Compares with the state before the action: an absent service must not have appeared, and
        // a running one must still run and not merely be registered.
        case After::Untouched:
            EXPECT_EQ(service->Exists(), c.before != Before::Absent);
            if (c.before == Before::Running) {
                EXPECT_EQ(service->State(), static_cast<DWORD>(SERVICE_RUNNING));
            }
            break;
        }
    }
};

// The label becomes part of the test name, so it must be unique within its table and use only
// letters, digits and underscores.
std::string CaseName(const testing::TestParamInfo<ActionCase>& param)
{
    return param.param.label;
}

// A path of the given length in characters, in a folder that exists.
std::wstring PathOfLength(std::size_t length)
{
    // The temporary folder's path ends in a backslash, so the characters added below form a file
    // name inside it.
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    std::wstring path = temp;
    // Leaves room for the four characters of ".exe": for 260 the path is filled or cut to 256 and
    // the extension brings it to 260. A length of 4 or less leaves only ".exe".
    path.resize(length > 4 ? length - 4 : 0, L'p');
    return path + L".exe";
}

// The command still holds {path} here; Run expands it for each service.
const std::wstring kAddStart = L"### MsiAddService ###";
const std::wstring kAddCommand = L"\"{path}\" /Service";
const std::wstring kFailed = L"failed";

class MsiAddServiceTest : public ServiceAction {};

TEST_P(MsiAddServiceTest, RunsTheExecutableWithTheInstallSwitch)
{
    Run(MsiAddService);
}

// The buffer holds 261 characters with the terminator. A path of 258 and its two brackets make 260
// and just fit, so the command line is logged; 260 and the brackets make 262 and are refused
// before that. In quote_in_path the service is registered beforehand, so finding it untouched
// proves that "/UnregServer" never ran.
INSTANTIATE_TEST_SUITE_P(
    Data, MsiAddServiceTest,
    testing::Values(
        ActionCase{"installs", L"normal", Before::Absent, L"<{path}>", nullptr, 0,
                   {kAddStart, kAddCommand, L"### MsiAddService 0 ###"}, {L"/Service"}, After::Registered},
        ActionCase{"exit_code_1", L"exit1", Before::Absent, L"<{path}>", nullptr, 1603,
                   {kAddStart, kAddCommand, kFailed, L"### MsiAddService 1603 ###"}, {L"/Service"}, After::Untouched},
        ActionCase{"missing_executable", L"normal", Before::Absent, L"<{path}.gone.exe>", nullptr, 1603,
                   {kAddStart, L"\"{path}.gone.exe\" /Service", L"failed(2)", L"### MsiAddService 1603 ###"}, {},
                   After::Untouched},
        // Malformed data: nothing starts and no command line is logged.
        ActionCase{"no_brackets", L"normal", Before::Absent, L"{path}", nullptr, 1603,
                   {kAddStart, kFailed, L"### MsiAddService 1603 ###"}, {}, After::Untouched},
        ActionCase{"empty_data", L"normal", Before::Absent, L"", nullptr, 1603,
                   {kAddStart, kFailed, L"### MsiAddService 1603 ###"}, {}, After::Untouched},
        // Unquoted, this would run the service executable with "/UnregServer".
        ActionCase{"quote_in_path", L"normal", Before::Registered, L"<{path}\" /UnregServer \"x>", nullptr, 1603,
                   {kAddStart, kFailed, L"### MsiAddService 1603 ###"}, {}, After::Untouched},
        // 260 characters of path do not fit the 261-character buffer with brackets.
        ActionCase{"path_of_260", L"normal", Before::Absent, L"<" + PathOfLength(260) + L">", nullptr, 1603,
                   {kAddStart, kFailed, L"### MsiAddService 1603 ###"}, {}, After::Untouched},
        // The longest path that fits reaches the process start.
        ActionCase{"path_of_258", L"normal", Before::Absent, L"<" + PathOfLength(258) + L">", nullptr, 1603,
                   {kAddStart, L"\"" + PathOfLength(258) + L"\" /Service", kFailed, L"### MsiAddService 1603 ###"},
                   {}, After::Untouched}),
    CaseName);

// The 1603 line reports the run of the executable and not the action as a whole: it is logged
// before the fallback starts, and the action can still return 0. The property line after it marks
// the start of the fallback.
const std::wstring kRemoveStart = L"### MsiRemoveService ###";
const std::wstring kRemoveCommand = L"\"{path}\" /UnregServer";
const std::wstring kRemoveFailed = L"### MsiRemoveService 1603 ###";
const std::wstring kPropertyTrail = L"### GetInstallerProperty (Name, Value):";
// Longer than the buffer for the service name, which gives error 234 (more data is available). The
// table keeps only a pointer to these characters, so the string must live unchanged until the
// tests have run.
const std::wstring kLongName(300, L'n');

class MsiRemoveServiceTest : public ServiceAction {};

TEST_P(MsiRemoveServiceTest, RunsTheExecutableAndFallsBack)
{
    Run(MsiRemoveService);
}

// Every failed run leads to the fallback: in exit_code_1_falls_back the executable records
// "/UnregServer" but fails, the name is read from the property, and the service is stopped and
// deleted, so the action returns 0. A property that is not set reads as empty and takes the same
// path as an empty name. A deletion that fails shows only as Uninstall FALSE, again with 0; of
// these rows, only the unreadable name makes the action return 1603.
INSTANTIATE_TEST_SUITE_P(
    Data, MsiRemoveServiceTest,
    testing::Values(
        ActionCase{"removes", L"normal", Before::Running, L"<{path}>", L"{name}", 0,
                   {kRemoveStart, kRemoveCommand, L"### MsiRemoveService 0 ###"}, {L"/UnregServer"}, After::Gone},
        ActionCase{"exit_code_1_falls_back", L"exit1", Before::Running, L"<{path}>", L"{name}", 0,
                   {kRemoveStart, kRemoveCommand, kFailed, kRemoveFailed, kPropertyTrail, L"PRODUCT_SERVICENAME",
                    L"{name}", L"### Uninstall TRUE ###"},
                   {L"/UnregServer"}, After::Gone},
        ActionCase{"missing_executable_falls_back", L"normal", Before::Registered, L"<{path}.gone.exe>", L"{name}", 0,
                   {kRemoveStart, L"\"{path}.gone.exe\" /UnregServer", L"failed(2)", kRemoveFailed, kPropertyTrail,
                    L"PRODUCT_SERVICENAME", L"{name}", L"### Uninstall TRUE ###"},
                   {}, After::Gone},
        ActionCase{"malformed_data_falls_back", L"normal", Before::Running, L"{path}", L"{name}", 0,
                   {kRemoveStart, kFailed, kRemoveFailed, kPropertyTrail, L"PRODUCT_SERVICENAME", L"{name}",
                    L"### Uninstall TRUE ###"},
                   {}, After::Gone},
        ActionCase{"quote_in_path_falls_back", L"normal", Before::Running, L"<{path}\" /Service \"x>", L"{name}", 0,
                   {kRemoveStart, kFailed, kRemoveFailed, kPropertyTrail, L"PRODUCT_SERVICENAME", L"{name}",
                    L"### Uninstall TRUE ###"},
                   {}, After::Gone},
        // No service can be opened under an empty name: it counts as removed.
        ActionCase{"empty_service_name", L"exit1", Before::Running, L"<{path}>", L"", 0,
                   {kRemoveStart, kRemoveCommand, kFailed, kRemoveFailed, kPropertyTrail, L"PRODUCT_SERVICENAME", L"",
                    L"### Uninstall TRUE ###"},
                   {L"/UnregServer"}, After::Untouched},
        ActionCase{"service_name_not_set", L"exit1", Before::Running, L"<{path}>", nullptr, 0,
                   {kRemoveStart, kRemoveCommand, kFailed, kRemoveFailed, kPropertyTrail, L"PRODUCT_SERVICENAME", L"",
                    L"### Uninstall TRUE ###"},
                   {L"/UnregServer"}, After::Untouched},
        // A name that does not fit its buffer cannot be read: the action fails.
        ActionCase{"service_name_unreadable", L"exit1", Before::Running, L"<{path}>", kLongName.c_str(), 1603,
                   {kRemoveStart, kRemoveCommand, kFailed, kRemoveFailed, kPropertyTrail, L"PRODUCT_SERVICENAME",
                    L"### error 234 ###"},
                   {L"/UnregServer"}, After::Untouched},
        ActionCase{"service_already_marked", L"exit1", Before::MarkedForDeletion, L"<{path}>", L"{name}", 0,
                   {kRemoveStart, kRemoveCommand, kFailed, kRemoveFailed, kPropertyTrail, L"PRODUCT_SERVICENAME",
                    L"{name}", L"could not delete service(1072)", L"### Uninstall FALSE ###"},
                   {L"/UnregServer"}, After::Registered}),
    CaseName);

}  // namespace
