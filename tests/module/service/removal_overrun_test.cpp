// The removal run that outlasts the production wait of 30 seconds: this runs the
// real MsiRemoveService against a service executable that hangs for 45 seconds,
// so it has a test group of its own.
#include "actions/service/service_executable.h"
#include "common/installer_session.h"
#include "common/test_files.h"
#include "common/test_handles.h"
#include "service_fixture.h"

#include <gtest/gtest.h>

#include <tlhelp32.h>

namespace {

using kelttest::InstallerSession;
using kelttest::LinesMatch;
using kelttest::TempDirectory;
using kelttest::TestService;

// Processes that run the given image (a file name such as "name.exe").
int CountProcesses(const std::wstring& image)
{
    int count = 0;
    const kelttest::UniqueFile snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot)
        return 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
        const std::wstring file = entry.szExeFile;
        if (_wcsicmp(file.substr(file.find_last_of(L'\\') + 1).c_str(), image.c_str()) == 0)
            ++count;
    }
    return count;
}

TEST(MsiRemoveService, RunThatOverrunsItsWaitFallsBackToStopAndDelete)
{
    TempDirectory folder;
    const std::wstring place = folder.Path() + L"\\Program Files Kelt";
    ASSERT_TRUE(CreateDirectoryW(place.c_str(), nullptr));
    TestService service(place, L"hang");
    ASSERT_TRUE(service.Register());
    ASSERT_TRUE(service.Start());

    InstallerSession session;
    session.SetProperty(L"CustomActionData", L"<" + service.Path() + L">");
    session.SetProperty(installer::lpServiceNamePropertyName, service.Name());
    SetLastError(0);
    EXPECT_EQ(MsiRemoveService(session.Handle()), 0u);
    EXPECT_TRUE(LinesMatch(session.Lines(), {L"### MsiRemoveService ###", L"\"" + service.Path() + L"\" /UnregServer",
                                             L"failed", L"### MsiRemoveService 1603 ###",
                                             L"### GetInstallerProperty (Name, Value):", L"PRODUCT_SERVICENAME",
                                             service.Name(), L"### Uninstall TRUE ###"}));
    EXPECT_EQ(service.Runs(), (std::vector<std::wstring>{L"(service)", L"/UnregServer"}));
    // The service itself is removed; the overrunning run is left running, so one
    // process of the image stays once the service's own process has ended.
    EXPECT_TRUE(service.WaitUntilGone(10000));
    int processes = 0;
    for (int attempt = 0; attempt < 100 && (processes = CountProcesses(service.Name() + L".exe")) != 1; ++attempt)
        Sleep(50);
    EXPECT_EQ(processes, 1);
}

}  // namespace
