#include "actions/web/browser_launch.h"
#include "actions/web/web_properties.h"
#include "common/desktop_shell.h"
#include "common/installer_session.h"
#include "common/log_lines.h"
#include "url_recorder_registration.h"

#include <objbase.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Wine's GetVersionExW does not fail for a structure of the right size: this
// executable routes the module's call through the stand-in below, which fails
// on request as a wrong size does and passes the call on otherwise.
namespace {
bool failVersion = false;
}  // namespace

extern "C" {
extern decltype(&GetVersionExW) __real___imp_GetVersionExW;

static BOOL WINAPI FailableGetVersion(OSVERSIONINFOW* version)
{
    if (failVersion) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    return __real___imp_GetVersionExW(version);
}

decltype(&GetVersionExW) __wrap___imp_GetVersionExW = FailableGetVersion;
}

namespace {

using kelttest::Describe;
using kelttest::WithoutLastError;
using kelttest::InstallerSession;
using kelttest::Narrow;
using kelttest::UrlRecorderRegistration;

// The recorder writes about 70 ms after the launch; this only bounds a failure.
constexpr unsigned kRecorderWaitMs = 10000;

const std::wstring kPlainStart = L"### MsiStartNonElevatedBrowser START ###";
const std::wstring kPlainEnd = L"### MsiStartNonElevatedBrowser END ###";
const std::wstring kWithStart = L"### MsiStartNonElevatedBrowserWithParameter START ###";
const std::wstring kWithEnd = L"### MsiStartNonElevatedBrowserWithParameter END ###";
// Logged just before a launch is tried, so its absence from a trail shows that the action stopped
// earlier.
const std::wstring kDesktopPath = L"WinVer >= Vista, using shell interfaces to start non-elevated browser";

class BrowserLaunch : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The desktop-shell chain needs the prefix's desktop process, which the
        // first window call starts. Before it serves the shell's window list,
        // the chain's first step gives REGDB_E_CLASSNOTREG: wait for it (at most
        // 60 s), so that a desktop slow to start on a busy machine is not taken
        // for a failed launch. Under Wine this also keeps the chain's objects,
        // without which the desktop process can hang (see PrepareDesktopShell).
        unsigned long long waited = 0;
        const bool serves = kelttest::PrepareDesktopShell(60000, &waited);
        if (!serves)
            std::fprintf(stderr, "the desktop does not serve the shell's window list after %llu ms\n", waited);
        else if (waited >= 1000)
            std::fprintf(stderr, "the desktop served the shell's window list after %llu ms\n", waited);
    }

    // A failed ASSERT in SetUp skips the test body, so no address is launched unless the recorder
    // is registered.
    void SetUp() override { ASSERT_TRUE(recorder_.Registered()); }

    // Sets the four properties read by the action with parameters. The last three add
    // "_1031_12.5.1_full", 17 characters, to the address.
    void SetParameters(const std::wstring& url)
    {
        session_.SetProperty(installer::lpOpenNonElevatedURLPropertyName, url);
        session_.SetProperty(installer::lpLanguagePropertyName, L"1031");
        session_.SetProperty(installer::lpVersionPropertyName, L"12.5.1");
        session_.SetProperty(installer::lpInstallationTypePropertyName, L"full");
    }

    // The last-error suffix is removed because the system calls behind a launch may leave
    // differing values, and the tests compare whole lines.
    std::vector<std::wstring> Lines() const { return WithoutLastError(session_.Lines()); }

    UrlRecorderRegistration recorder_;
    InstallerSession session_;
};

TEST_F(BrowserLaunch, OpensThePropertyValue)
{
    const std::wstring url = L"http://127.0.0.1:9/kelt/welcome";
    session_.SetProperty(installer::lpOpenNonElevatedURLPropertyName, url);
    SetLastError(0);
    EXPECT_EQ(MsiStartNonElevatedBrowser(session_.Handle()), 1u);
    EXPECT_EQ(recorder_.WaitForAddress(kRecorderWaitMs), url);
    // The plain action's result line carries no address; the address shows up only as the value
    // read.
    const std::vector<std::wstring> expected = {
        kPlainStart,
        L"### GetInstallerProperty (Name, Value):",
        L"OpenNonElevatedURL",
        url,
        kDesktopPath,
        L"start browser HRESULT 0x00000000",
        L"### MsiStartNonElevatedBrowser result 0x00000001 ###",
        kPlainEnd,
    };
    EXPECT_EQ(Lines(), expected) << Describe(session_.Lines());
}

TEST_F(BrowserLaunch, OpensTheValueWithTheProductParameters)
{
    const std::wstring url = L"http://127.0.0.1:9/kelt/welcome";
    SetParameters(url);
    SetLastError(0);
    EXPECT_EQ(MsiStartNonElevatedBrowserWithParameter(session_.Handle()), 1u);
    EXPECT_EQ(recorder_.WaitForAddress(kRecorderWaitMs), url + L"_1031_12.5.1_full");
    // Each read adds three lines, and the reads follow the order in which the values are joined:
    // address, language, version, installation type. The result line shows the joined text, so it
    // also tells what was handed to the shell.
    const std::vector<std::wstring> expected = {
        kWithStart,
        L"### GetInstallerProperty (Name, Value):", L"OpenNonElevatedURL", url,
        L"### GetInstallerProperty (Name, Value):", L"PRODUCT_LANGUAGE", L"1031",
        L"### GetInstallerProperty (Name, Value):", L"PRODUCT_VERSION", L"12.5.1",
        L"### GetInstallerProperty (Name, Value):", L"INSTALLATION_TYPE", L"full",
        kDesktopPath,
        L"start browser HRESULT 0x00000000",
        L"### MsiStartNonElevatedBrowserWithParameter (" + url + L"_1031_12.5.1_full) result 0x00000001 ###",
        kWithEnd,
    };
    EXPECT_EQ(Lines(), expected) << Describe(session_.Lines());
}

struct AddressCase {
    // Becomes the end of the test's name, so it may hold only letters, digits and underscores and
    // must be unique in the list.
    const char* name;
    std::wstring url;
};

class LaunchedAddress : public BrowserLaunch, public testing::WithParamInterface<AddressCase> {};

TEST_P(LaunchedAddress, ArrivesUnchanged)
{
    const std::wstring& url = GetParam().url;
    session_.SetProperty(installer::lpOpenNonElevatedURLPropertyName, url);
    EXPECT_EQ(MsiStartNonElevatedBrowser(session_.Handle()), 1u) << Describe(session_.Lines());
    EXPECT_EQ(recorder_.WaitForAddress(kRecorderWaitMs), url);
}

// None of these may be escaped or decoded on the way: spaces stay spaces, %41 does not become A,
// and the lone % at the end survives. The fixed part of the longest address has 19 characters, so
// 511 - 19 more make 511, which with the terminator fills the 512-character buffer.
INSTANTIATE_TEST_SUITE_P(
    Addresses, LaunchedAddress,
    testing::Values(AddressCase{"Query", L"http://127.0.0.1:9/kelt?lang=1031&v=12.5.1"},
                    AddressCase{"Spaces", L"http://127.0.0.1:9/kelt/a page?q=a b"},
                    AddressCase{"Percent", L"http://127.0.0.1:9/kelt/100%25/%41?p=5%"},
                    AddressCase{"Longest", L"http://127.0.0.1:9/" + std::wstring(511 - 19, L'x')}),
    [](const testing::TestParamInfo<AddressCase>& param) { return std::string(param.param.name); });

TEST_F(BrowserLaunch, EmptyAddressIsNotLaunched)
{
    session_.SetProperty(installer::lpOpenNonElevatedURLPropertyName, L"");
    SetLastError(0);
    EXPECT_EQ(MsiStartNonElevatedBrowser(session_.Handle()), 0u);
    // The shell line and the HRESULT line are absent: the action stops after the read and does not
    // hand an empty address to the shell.
    const std::vector<std::wstring> expected = {
        kPlainStart, L"### GetInstallerProperty (Name, Value):", L"OpenNonElevatedURL", L"",
        L"property empty, aborting", L"### MsiStartNonElevatedBrowser result 0x00000000 ###", kPlainEnd,
    };
    EXPECT_EQ(Lines(), expected) << Describe(session_.Lines());
    EXPECT_TRUE(recorder_.NothingRecorded());
}

// With an empty address the joined text is still "_1031_12.5.1_full", so the stop for an empty
// property seen in the plain action does not apply and the launch is tried.
TEST_F(BrowserLaunch, EmptyAddressWithParametersStillLaunchesTheJoinedText)
{
    SetParameters(L"");
    SetLastError(0);
    const UINT result = MsiStartNonElevatedBrowserWithParameter(session_.Handle());
    const std::vector<std::wstring> lines = Lines();
    ASSERT_GE(lines.size(), 4u) << Describe(session_.Lines());
    // The joined text is no address the shell can open: the launch fails.
    EXPECT_EQ(result, 0u);
    const std::vector<std::wstring> tail(lines.end() - 4, lines.end());
    // HRESULT 0x00000001 is S_FALSE, which the SUCCEEDED macro would accept. The action
    // nevertheless returns 0, so a launch that opened nothing is not reported as done.
    const std::vector<std::wstring> expected = {
        kDesktopPath,
        L"start browser HRESULT 0x00000001",
        L"### MsiStartNonElevatedBrowserWithParameter (_1031_12.5.1_full) result 0x00000000 ###",
        kWithEnd,
    };
    EXPECT_EQ(tail, expected) << Describe(session_.Lines());
}

TEST_F(BrowserLaunch, ShellExecuteThatFailsEndsWithItsHresult)
{
    // A path to a file that does not exist gets through the read and the shell interfaces and
    // fails only when the shell tries to open it.
    session_.SetProperty(installer::lpOpenNonElevatedURLPropertyName, L"C:\\kelt\\no such folder\\missing.kelt");
    SetLastError(0);
    EXPECT_EQ(MsiStartNonElevatedBrowser(session_.Handle()), 0u);
    const std::vector<std::wstring> lines = Lines();
    // Guards the index arithmetic below: with fewer than three lines, size() - 3 would wrap around
    // to a huge unsigned index.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 3], L"start browser HRESULT 0x00000001") << Describe(session_.Lines());
    EXPECT_EQ(lines[lines.size() - 2], L"### MsiStartNonElevatedBrowser result 0x00000000 ###");
}

// A Windows version that cannot be read is taken for Vista or later: the launch
// goes through the desktop's shell, never straight through ShellExecute with the
// installer's elevation.
TEST_F(BrowserLaunch, VersionThatCannotBeReadTakesTheDesktopPath)
{
    const std::wstring url = L"http://127.0.0.1:9/kelt/no-version";
    session_.SetProperty(installer::lpOpenNonElevatedURLPropertyName, url);
    SetLastError(0);
    failVersion = true;
    const UINT result = MsiStartNonElevatedBrowser(session_.Handle());
    failVersion = false;
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(recorder_.WaitForAddress(kRecorderWaitMs), url);
    const std::vector<std::wstring> expected = {
        kPlainStart,
        L"### GetInstallerProperty (Name, Value):",
        L"OpenNonElevatedURL",
        url,
        L"GetVersionEx() failed 122",
        kDesktopPath,
        L"start browser HRESULT 0x00000000",
        L"### MsiStartNonElevatedBrowser result 0x00000001 ###",
        kPlainEnd,
    };
    EXPECT_EQ(Lines(), expected) << Describe(session_.Lines());
}

TEST_F(BrowserLaunch, ThreadInAnotherApartmentFailsAtTheFirstStep)
{
    session_.SetProperty(installer::lpOpenNonElevatedURLPropertyName, L"http://127.0.0.1:9/kelt/sta");
    // None of the results 0, 1 and 2 expected in these tests, so a result that was not assigned
    // cannot pass for the expected 0.
    UINT result = 99;
    // A COM apartment belongs to one thread, so the conflict is set up on a thread of its own and
    // the test thread keeps its state.
    std::thread caller([&] {
        // COM already set up for a single-threaded apartment: the multithreaded
        // initialisation fails and the chain goes no further.
        const HRESULT initialised = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        // The last error is kept per thread, so it has to be cleared on the thread that makes the
        // call.
        SetLastError(0);
        result = MsiStartNonElevatedBrowser(session_.Handle());
        if (SUCCEEDED(initialised))
            CoUninitialize();
    });
    // The thread writes result and the session by reference; both may be read only after it has
    // ended.
    caller.join();
    EXPECT_EQ(result, 0u);
    const std::vector<std::wstring> lines = Lines();
    ASSERT_GE(lines.size(), 3u);
    // 0x80010106 is RPC_E_CHANGED_MODE, the answer of CoInitializeEx when the thread already has
    // the other concurrency model.
    EXPECT_EQ(lines[lines.size() - 3], L"start browser HRESULT 0x80010106") << Describe(session_.Lines());
    EXPECT_TRUE(recorder_.NothingRecorded());
}

struct UnreadableCase {
    const wchar_t* property;
    const char* errorLine;     // pattern of the line the failing read adds
    bool urlShown;             // the result line shows the plain URL (else nothing)
};

class UnreadableParameter : public BrowserLaunch, public testing::WithParamInterface<UnreadableCase> {};

TEST_P(UnreadableParameter, EndsTheReadsWithResultTwo)
{
    const UnreadableCase& c = GetParam();
    const std::wstring url = L"http://127.0.0.1:9/kelt/unread";
    // All four properties get readable values first and the chosen one is then overwritten, so
    // exactly one read fails.
    SetParameters(url);
    // One character more than the 512-character buffer holds.
    session_.SetProperty(c.property, std::wstring(512, L'p'));
    SetLastError(0);
    EXPECT_EQ(MsiStartNonElevatedBrowserWithParameter(session_.Handle()), 2u);

    const std::vector<std::wstring> lines = Lines();
    ASSERT_GE(lines.size(), 5u) << Describe(session_.Lines());
    // The failing read must be the last one: its two error lines are followed directly by the
    // result line and END, with no further read and no launch.
    EXPECT_EQ(lines[lines.size() - 4], L"### error 234 ###") << Describe(session_.Lines());
    EXPECT_TRUE(std::regex_match(Narrow(lines[lines.size() - 3]), std::regex(c.errorLine)))
        << Narrow(lines[lines.size() - 3]);
    // The values are joined only once all reads have succeeded. If the installation type fails,
    // the line shows the bare address although language and version were already read; if the
    // address itself fails, the parentheses stay empty.
    EXPECT_EQ(lines[lines.size() - 2], L"### MsiStartNonElevatedBrowserWithParameter (" +
                                           (c.urlShown ? url : std::wstring()) + L") result 0x00000002 ###");
    EXPECT_EQ(lines.back(), kWithEnd);
    EXPECT_TRUE(recorder_.NothingRecorded());
}

INSTANTIATE_TEST_SUITE_P(
    Reads, UnreadableParameter,
    testing::Values(
        UnreadableCase{L"OpenNonElevatedURL", "### error get lpOpenNonElevatedURLPropertyName failed [0-9]+ ###", false},
        UnreadableCase{L"PRODUCT_LANGUAGE", "### error get lpLanguagePropertyName failed [0-9]+ ###", true},
        UnreadableCase{L"PRODUCT_VERSION", "### error get lpVersionPropertyName failed [0-9]+ ###", true},
        UnreadableCase{L"INSTALLATION_TYPE", "### error get lpInstallationTypePropertyName failed [0-9]+ ###",
                       true}),
    [](const testing::TestParamInfo<UnreadableCase>& param) { return Narrow(param.param.property); });

// A host program's window that answers named property requests from its table
// and, as the host protocol allows, leaves the count as it was.
class CountKeepingHost {
public:
    CountKeepingHost()
    {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = &CountKeepingHost::Procedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"KeltCountKeepingHost";
        RegisterClassW(&windowClass);
        window_ = CreateWindowExW(0, L"KeltCountKeepingHost", L"host", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
        // The window keeps the address of this object for its procedure, which is why the class
        // can be neither copied nor assigned.
        SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        // The action is not given this window's handle and has to find the window itself, so the
        // host is visible and active before the call.
        ShowWindow(window_, SW_SHOW);
        SetActiveWindow(window_);
    }
    CountKeepingHost(const CountKeepingHost&) = delete;
    CountKeepingHost& operator=(const CountKeepingHost&) = delete;
    // Windows lets only the creating thread destroy a window, so the host must end on the thread
    // that made it.
    ~CountKeepingHost() { DestroyWindow(window_); }

    HWND Handle() const { return window_; }
    // Filled in by the test after the window exists; the procedure looks names up here on every
    // request.
    std::vector<std::pair<std::wstring, std::wstring>> properties;

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        auto* self = reinterpret_cast<CountKeepingHost*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        // CreateWindowExW already sends messages while the stored pointer is still null; those and
        // all unrelated messages get the default handling.
        if (message != 0x8003 || self == nullptr || lParam == 0)
            return DefWindowProcW(window, message, wParam, lParam);
        // The buffer works in both directions: it arrives with the property name and leaves with
        // the value. lParam points to its capacity in characters, which is read but not written
        // back.
        auto* buffer = reinterpret_cast<wchar_t*>(wParam);
        const DWORD capacity = *reinterpret_cast<DWORD*>(lParam);
        for (const auto& [name, value] : self->properties) {
            if (name == buffer) {
                // One place is reserved for the terminator: with a capacity of 512, at most 511
                // characters are copied.
                const std::size_t count = std::min<std::size_t>(value.size(), capacity - 1);
                value.copy(buffer, count);
                buffer[count] = L'\0';
                // The value has now overwritten the name in the buffer, so going on would compare
                // the value with the remaining names.
                break;
            }
        }
        return 1;
    }

    HWND window_ = nullptr;
};

// Without a session the values come from the host window: each ends at its
// terminator, not at the count that the host left unchanged.
TEST_F(BrowserLaunch, HostThatKeepsTheCountGetsEveryValueJoined)
{
    CountKeepingHost host;
    ASSERT_NE(host.Handle(), nullptr) << "no display driver in the prefix";
    const std::wstring url = L"http://127.0.0.1:9/kelt/host";
    host.properties = {{L"OpenNonElevatedURL", url},
                       {L"PRODUCT_LANGUAGE", L"1031"},
                       {L"PRODUCT_VERSION", L"12.5.1"},
                       {L"INSTALLATION_TYPE", L"full"}};
    SetLastError(0);
    // Handle 0 means no session, which sends the reads to the host window. After "1031" is copied,
    // the count still gives the full capacity instead of 4, so using it as a length would spoil
    // the joined text.
    EXPECT_EQ(MsiStartNonElevatedBrowserWithParameter(0), 1u);
    EXPECT_EQ(recorder_.WaitForAddress(kRecorderWaitMs), url + L"_1031_12.5.1_full");
}

TEST_F(BrowserLaunch, LongAddressIsCutInTheLineOnly)
{
    // The address fills the read buffer with 511 characters, and the joined text is 511 + 17 = 528
    // long. The recorder must receive all of it.
    const std::wstring url = L"http://127.0.0.1:9/" + std::wstring(511 - 19, L'y');
    SetParameters(url);
    EXPECT_EQ(MsiStartNonElevatedBrowserWithParameter(session_.Handle()), 1u);
    EXPECT_EQ(recorder_.WaitForAddress(kRecorderWaitMs), url + L"_1031_12.5.1_full");

    const std::vector<std::wstring> lines = Lines();
    ASSERT_GE(lines.size(), 2u);
    const std::wstring& line = lines[lines.size() - 2];
    const std::wstring head = L"### MsiStartNonElevatedBrowserWithParameter (http://127.0.0.1:9/yyy";
    const std::wstring tail = L"yyy...) result 0x00000001 ###";
    // The logged line is limited to 511 characters. The text before the address takes 45, the dots
    // 3 and the rest from the closing parenthesis 23, which leaves 440 of the 528 characters. The
    // address is shortened and not the end of the line, so the result code stays readable.
    EXPECT_EQ(line.size(), 511u);
    EXPECT_EQ(line.rfind(head, 0), 0u) << Narrow(line);
    // Keeps the subtraction below from wrapping around when the line is shorter than the expected
    // ending.
    ASSERT_GE(line.size(), tail.size());
    EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << Narrow(line);
}

}  // namespace
