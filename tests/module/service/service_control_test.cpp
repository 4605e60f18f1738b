// Stop and deletion through the real service manager of the test prefix.
#include "service_faults.h"
#include "actions/service/service_control.h"
#include "common/installer_session.h"
#include "common/test_files.h"
#include "frame/session.h"
#include "service_fixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using kelttest::InstallerSession;
using kelttest::LinesMatch;
using kelttest::TempDirectory;
using kelttest::TestService;

// The trace lines expected of MsiDeregisterService. START comes first and one END line closes the
// action, and its TRUE or FALSE is the only sign of the outcome, because the action returns 0 in
// the failing cases here too.
const std::wstring kStart = L"### MsiDeregisterService START ###";
const std::wstring kTrue = L"### MsiDeregisterService END TRUE ###";
const std::wstring kFalse = L"### MsiDeregisterService END FALSE ###";

// The results are compared with exactly 1 and 0. A name that is unregistered, empty, malformed or
// null gives the same 0, so a caller cannot tell these apart.
TEST(ServiceExists, OpensOnlyARegisteredService)
{
    TempDirectory folder;
    TestService service(folder.Path(), L"normal");
    ASSERT_TRUE(service.Register());

    EXPECT_EQ(installer::ServiceExists(service.Name().c_str()), 1);
    EXPECT_EQ(installer::ServiceExists(kelttest::UniqueServiceName().c_str()), 0);
    EXPECT_EQ(installer::ServiceExists(L""), 0);
    // Windows does not allow a slash or backslash in a service name, so this open fails because of
    // the name itself and not because a lookup found nothing.
    EXPECT_EQ(installer::ServiceExists(L"kelt/bad\\name"), 0);
    EXPECT_EQ(installer::ServiceExists(nullptr), 0);
}

// How a service is prepared before StopAndDeleteService meets it.
enum class Setup { Registered, Running, RunningAndStopSent, MarkedForDeletion };

// One row: a test service is created in a mode and brought to a setup, then the call must give
// this result, these log lines and this state.
struct StopAndDeleteCase {
    const char* label;
    const wchar_t* mode;
    Setup setup;
    int result;
    std::vector<std::wstring> lines;
    DWORD stateAfter;  // right after the call, before anything waits (0: gone or unknown)
};

class StopAndDeleteTest : public testing::TestWithParam<StopAndDeleteCase> {};

// Prepares the service in steps, makes the one call under test, then checks the result, the state,
// the log and at last the removal. The state has to be read before the wait, since a slow service
// would have finished stopping by then.
TEST_P(StopAndDeleteTest, StopsWithoutWaitingAndMarksForDeletion)
{
    const StopAndDeleteCase& c = GetParam();
    TempDirectory folder;
    TestService service(folder.Path(), c.mode);
    ASSERT_TRUE(service.Register());
    if (c.setup != Setup::Registered && c.setup != Setup::MarkedForDeletion) {
        ASSERT_TRUE(service.Start());
    }
    // The stop sent here makes the call's own stop meet a service that is already on its way down.
    // The state is asserted because a service that had already stopped would turn this into the
    // 1062 case instead of 1061.
    if (c.setup == Setup::RunningAndStopSent) {
        ASSERT_TRUE(service.SendStop());
        ASSERT_EQ(service.State(), static_cast<DWORD>(SERVICE_STOP_PENDING));
    }
    // A service marked for deletion stays in the service manager's database while a handle to it
    // is open. Without the hold the entry could vanish, and the call would find no service instead
    // of failing with 1072.
    if (c.setup == Setup::MarkedForDeletion) {
        ASSERT_TRUE(service.MarkForDeletionAndHold());
    }

    // StopAndDeleteService takes only a name, so the session that collects its log lines has to be
    // made current first.
    InstallerSession session;
    installer::SetCurrentSession(session.Handle());
    SetLastError(0);
    EXPECT_EQ(installer::StopAndDeleteService(service.Name().c_str()), c.result);
    if (c.stateAfter != 0) {
        EXPECT_EQ(service.State(), c.stateAfter);
    }
    EXPECT_TRUE(LinesMatch(session.Lines(), c.lines));
    // Removal is awaited only where it can happen. A failed call deletes nothing, a held mark
    // keeps the entry, and a service that ignores or refuses the stop keeps running, so it stays
    // marked but present. The slow_to_stop row does wait here, although it was still STOP_PENDING
    // just after the call.
    if (c.result != 0 && c.setup != Setup::MarkedForDeletion && std::wstring(c.mode) != L"ignore-stop" &&
        std::wstring(c.mode) != L"no-stop") {
        EXPECT_TRUE(service.WaitUntilGone(10000)) << "the service manager should remove a stopped, deleted service";
    }
}

// The result follows the deletion and not the stop: refuses_stop logs 1052 (the control is not
// valid for this service) and still gives 1, while marked_for_deletion gives 0 for 1072. A state
// of 0 leaves the state unchecked.
INSTANTIATE_TEST_SUITE_P(
    States, StopAndDeleteTest,
    testing::Values(
        // The stop fails with 1062 and is accepted silently.
        StopAndDeleteCase{"stopped", L"normal", Setup::Registered, 1, {}, 0},
        StopAndDeleteCase{"running", L"normal", Setup::Running, 1, {}, 0},
        // The call returns while the service is still on its way down.
        StopAndDeleteCase{"slow_to_stop", L"slow-stop", Setup::Running, 1, {}, SERVICE_STOP_PENDING},
        // Already stopping: 1061 with STOP_PENDING is accepted silently.
        StopAndDeleteCase{"already_stopping", L"slow-stop", Setup::RunningAndStopSent, 1, {}, SERVICE_STOP_PENDING},
        // The control is taken but ignored: marked all the same.
        StopAndDeleteCase{"ignores_stop", L"ignore-stop", Setup::Running, 1, {}, SERVICE_RUNNING},
        // A refused stop is reported, and the deletion still goes ahead.
        StopAndDeleteCase{"refuses_stop", L"no-stop", Setup::Running, 1,
                          {L"service konnte nicht gestoppt werden(1052)"}, SERVICE_RUNNING},
        StopAndDeleteCase{"marked_for_deletion", L"normal", Setup::MarkedForDeletion, 0,
                          {L"could not delete service(1072)"}, 0}),
    [](const testing::TestParamInfo<StopAndDeleteCase>& param) { return std::string(param.param.label); });

// A service that is not there needs no removal, so these names give 1, without a log line. Null is
// the exception: it gives 0, and it is silent too.
TEST(StopAndDeleteService, AbsentOrUnusableNamesCountAsRemoved)
{
    InstallerSession session;
    installer::SetCurrentSession(session.Handle());
    EXPECT_EQ(installer::StopAndDeleteService(kelttest::UniqueServiceName().c_str()), 1);
    EXPECT_EQ(installer::StopAndDeleteService(L""), 1);
    EXPECT_EQ(installer::StopAndDeleteService(L"kelt/bad\\name"), 1);
    EXPECT_EQ(installer::StopAndDeleteService(nullptr), 0);
    EXPECT_TRUE(session.Lines().empty()) << kelttest::Describe(session.Lines());
}

// A manager or service that cannot be opened for lack of access may still be
// there: that is no "absent", and nothing is reported as removed.
TEST(StopAndDeleteService, DeniedAccessIsAFailure)
{
    using kelttest::AccessDenial;
    struct Case {
        const char* label;
        AccessDenial::Target target;
        std::wstring line;
    };
    // The 5 in both lines is ERROR_ACCESS_DENIED. In the second row the manager still opens, so
    // the refusal comes one step later and is reported with the service's own text.
    const Case cases[] = {
        {"service manager", AccessDenial::Target::ServiceManager,
         L"service manager konnte nicht geoeffnet werden(5)"},
        {"service", AccessDenial::Target::Service, L"service konnte nicht geoeffnet werden(5)"},
    };
    // One running service serves both rows. That works because a refused call must leave it
    // running, which the end of each row checks.
    TempDirectory folder;
    TestService service(folder.Path(), L"normal");
    ASSERT_TRUE(service.Register());
    ASSERT_TRUE(service.Start());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        InstallerSession session;
        session.SetProperty(L"CustomActionData", L"<" + service.Name() + L">");
        installer::SetCurrentSession(session.Handle());
        session.ClearLines();
        SetLastError(0);
        // Start values that match neither expected result, so a call that did not assign its
        // result could not pass.
        int result = -1;
        UINT actionResult = 99;
        {
            // The refusal covers every open this executable makes through the routed functions.
            // The block therefore ends before the checks below, which query the service.
            const AccessDenial denial(c.target);
            result = installer::StopAndDeleteService(service.Name().c_str());
            actionResult = MsiDeregisterService(session.Handle());
        }
        EXPECT_EQ(result, 0);
        EXPECT_EQ(actionResult, 0u);
        // The first refusal line comes from the direct call. The second comes from the action and
        // so stands between its START and END lines.
        EXPECT_TRUE(LinesMatch(session.Lines(), {c.line, kStart, c.line, kFalse}));
        EXPECT_EQ(service.State(), static_cast<DWORD>(SERVICE_RUNNING));
    }
}

// MsiDeregisterService over what its CustomActionData names. The "%ls" in data
// stands for the name of a fresh running test service.
struct DeregisterCase {
    // serviceGone speaks of the test's own service, not of the END line: no_such_service ends
    // TRUE, yet the running test service must be left alone.
    const char* label;
    std::wstring data;
    std::vector<std::wstring> lines;
    bool serviceGone;
};

class MsiDeregisterServiceTest : public testing::TestWithParam<DeregisterCase> {};

TEST_P(MsiDeregisterServiceTest, ReportsInItsEndLineAndReturnsZero)
{
    const DeregisterCase& c = GetParam();
    TempDirectory folder;
    TestService service(folder.Path(), L"normal");
    ASSERT_TRUE(service.Register());
    ASSERT_TRUE(service.Start());

    std::wstring data = c.data;
    // Replaces the three characters of the first placeholder, so "<%ls>" becomes the service name
    // in brackets. Data without a placeholder goes in unchanged.
    if (const std::size_t at = data.find(L"%ls"); at != std::wstring::npos)
        data.replace(at, 3, service.Name());
    InstallerSession session;
    session.SetProperty(L"CustomActionData", data);
    SetLastError(0);
    EXPECT_EQ(MsiDeregisterService(session.Handle()), 0u);
    EXPECT_TRUE(LinesMatch(session.Lines(), c.lines));
    // The action does not wait for the stop, so the entry may outlive the call for a moment and
    // its removal has to be awaited.
    if (c.serviceGone) {
        EXPECT_TRUE(service.WaitUntilGone(10000));
    } else {
        EXPECT_EQ(service.State(), static_cast<DWORD>(SERVICE_RUNNING));
    }
}


// The brackets decide between the two outcomes: "<>" is well formed and its empty name counts as
// removed, while a missing bracket gives FALSE. In data_too_long the 261 added characters fill the
// buffer by themselves, so the row does not depend on the length of the service name.
INSTANTIATE_TEST_SUITE_P(
    Data, MsiDeregisterServiceTest,
    testing::Values(DeregisterCase{"running_service", L"<%ls>", {kStart, kTrue}, true},
                    DeregisterCase{"text_around_the_field", L"name <%ls> rest", {kStart, kTrue}, true},
                    DeregisterCase{"no_such_service", L"<kelt_no_such_service_here>", {kStart, kTrue}, false},
                    DeregisterCase{"empty_name", L"<>", {kStart, kTrue}, false},
                    DeregisterCase{"refused_characters", L"<kelt/bad\\name>", {kStart, kTrue}, false},
                    // Malformed data: FALSE without a message.
                    DeregisterCase{"no_brackets", L"%ls", {kStart, kFalse}, false},
                    DeregisterCase{"no_closing_bracket", L"<%ls", {kStart, kFalse}, false},
                    DeregisterCase{"empty_data", L"", {kStart, kFalse}, false},
                    // 261 characters do not fit the 261-character buffer with its terminator.
                    DeregisterCase{"data_too_long", L"<%ls>" + std::wstring(261, L'x'), {kStart, kFalse}, false}),
    [](const testing::TestParamInfo<DeregisterCase>& param) { return std::string(param.param.label); });

// The service was never started, so its stop fails silently and only the deletion leaves a
// message. The failure shows in the END line, while the return value stays 0.
TEST(MsiDeregisterService, ServiceAlreadyMarkedForDeletion)
{
    TempDirectory folder;
    TestService service(folder.Path(), L"normal");
    ASSERT_TRUE(service.Register());
    ASSERT_TRUE(service.MarkForDeletionAndHold());

    InstallerSession session;
    session.SetProperty(L"CustomActionData", L"<" + service.Name() + L">");
    SetLastError(0);
    EXPECT_EQ(MsiDeregisterService(session.Handle()), 0u);
    EXPECT_TRUE(LinesMatch(session.Lines(), {kStart, L"could not delete service(1072)", kFalse}));
}

}  // namespace
