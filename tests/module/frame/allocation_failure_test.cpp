// Every export under allocation failure. This executable replaces the global
// allocation functions (for its own code and the module's static library, not
// for the DLL) so that a test can make every allocation fail for one call: the
// throwing forms throw std::bad_alloc, the non-throwing ones give null.
#include "actions/driver/device_removal.h"
#include "actions/driver/driver_install.h"
#include "actions/driver/inf_section_actions.h"
#include "actions/driver/uninstall_section.h"
#include "actions/query/installation_hash.h"
#include "actions/query/installed_oem.h"
#include "actions/service/service_control.h"
#include "actions/service/service_executable.h"
#include "actions/settings/log_file_switch.h"
#include "actions/settings/product_settings.h"
#include "actions/system/packed_product_code.h"
#include "actions/system/windows_version.h"
#include "actions/web/browser_launch.h"
#include "actions/web/http_connection.h"
#include "common/installer_session.h"
#include "common/log_lines.h"
#include "frame/log_file.h"
#include "frame/session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

namespace {

std::atomic<bool> failAllocations{false};
std::atomic<long> refusedAllocations{0};

void* Allocate(std::size_t size) noexcept
{
    if (failAllocations) {
        ++refusedAllocations;
        return nullptr;
    }
    return std::malloc(size != 0 ? size : 1);
}

void* AllocateOrThrow(std::size_t size)
{
    void* const memory = Allocate(size);
    if (memory == nullptr)
        throw std::bad_alloc();
    return memory;
}

// While alive, every allocation fails.
class AllocationFailure {
public:
    AllocationFailure() { failAllocations = true; }
    AllocationFailure(const AllocationFailure&) = delete;
    AllocationFailure& operator=(const AllocationFailure&) = delete;
    ~AllocationFailure() { failAllocations = false; }
};

}  // namespace

void* operator new(std::size_t size)
{
    return AllocateOrThrow(size);
}
void* operator new[](std::size_t size)
{
    return AllocateOrThrow(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size);
}
void operator delete(void* memory) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept
{
    std::free(memory);
}

namespace {

using SessionExport = UINT(__stdcall*)(MSIHANDLE);
using HostExport = UINT(__stdcall*)(const wchar_t*, const wchar_t*);

struct NamedSessionExport {
    const char* name;
    SessionExport call;
};

// Every custom action but the three that change machine-wide settings other
// tests read (the IRP stack size, the product settings and the log-file value).
const NamedSessionExport kSessionExports[] = {
    {"MsiInstall", MsiInstall},
    {"MsiUninstall", MsiUninstall},
    {"MsiInstallHinfSection", MsiInstallHinfSection},
    {"MsiUpdateHinfSection", MsiUpdateHinfSection},
    {"MsiUninstallHinfSection", MsiUninstallHinfSection},
    {"MsiAddService", MsiAddService},
    {"MsiRemoveService", MsiRemoveService},
    {"MsiGetInstallationHash", MsiGetInstallationHash},
    {"MsiGetInstalledOem", MsiGetInstalledOem},
    {"MsiDeregisterService", MsiDeregisterService},
    {"MsiActivateLogFile", MsiActivateLogFile},
    {"MsiCheckSupportedVersion", MsiCheckSupportedVersion},
    {"MsiSetSQUID", MsiSetSQUID},
    {"MsiCheckHttpConnection", MsiCheckHttpConnection},
    {"MsiStartNonElevatedBrowser", MsiStartNonElevatedBrowser},
    {"MsiStartNonElevatedBrowserWithParameter", MsiStartNonElevatedBrowserWithParameter},
    {"MsiDetectWindowVersionAndSetOwnVersionNT", MsiDetectWindowVersionAndSetOwnVersionNT},
    {"MsiSetDefaultPathSetting", MsiSetDefaultPathSetting},
    {"MsiResetMailSetting", MsiResetMailSetting},
};

const std::pair<const char*, HostExport> kHostExports[] = {
    {"InstallFunc", InstallFunc},
    {"UninstallFunc", UninstallFunc},
    {"InstallHinfSectionFunc", InstallHinfSectionFunc},
    {"UninstallHinfSectionFunc", UninstallHinfSectionFunc},
};

// Runs call on a thread of its own. A call that has not returned after 20 s is
// blocked by a lock left held: the process ends at once with code 4.
template <typename Call>
void RunOnThread(Call& call)
{
    const HANDLE thread = CreateThread(
        nullptr, 0,
        [](void* context) -> DWORD {
            (*static_cast<Call*>(context))();
            return 0;
        },
        &call, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    if (WaitForSingleObject(thread, 20000) != WAIT_OBJECT_0) {
        std::fprintf(stderr, "the call did not return: a lock is held\n");
        std::fflush(stderr);
        TerminateProcess(GetCurrentProcess(), 4);
    }
    CloseHandle(thread);
}

// The first call of the process is the one that creates the log file's
// instance: made to fail, it must leave no lock held and no exception loose,
// and the next line must find a working instance.
TEST(AllocationFailure, NoExportLetsAnExceptionOutAndLaterLinesStillWork)
{
    kelttest::InstallerSession session;
    ASSERT_NE(session.Handle(), 0u);
    for (const NamedSessionExport& entry : kSessionExports) {
        SCOPED_TRACE(entry.name);
        bool escaped = false;
        try {
            const AllocationFailure failure;
            entry.call(session.Handle());
        } catch (...) {
            escaped = true;
        }
        EXPECT_FALSE(escaped) << entry.name << " let an exception out";
    }
    installer::SetCurrentSession(0);
    for (const auto& [name, call] : kHostExports) {
        bool escaped = false;
        UINT result = 0;
        try {
            const AllocationFailure failure;
            result = call(nullptr, nullptr);
        } catch (...) {
            escaped = true;
        }
        EXPECT_FALSE(escaped) << name << " let an exception out";
        EXPECT_EQ(result, 1603u) << name;
    }
    EXPECT_GT(refusedAllocations.load(), 0);

    // With memory back, the log file's instance is made and lines arrive again.
    session.ClearLines();
    UINT result = 99;
    auto call = [&] { result = MsiSetSQUID(session.Handle()); };
    RunOnThread(call);
    EXPECT_EQ(result, 0u);
    EXPECT_TRUE(kelttest::HasLine(session.Lines(), L"### MsiSetSQUID START ###")) << kelttest::Describe(session.Lines());
    EXPECT_NE(installer::TryGetLogFile(), nullptr);
}

}  // namespace
