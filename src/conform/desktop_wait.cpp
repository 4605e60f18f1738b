#include "desktop_wait.h"

#include "child_process.h"
#include "platform.h"

#include <windows.h>

#include <exdisp.h>
#include <shlobj.h>

#include <atomic>
#include <memory>
#include <string>

namespace keltconform {

namespace {

using keltinst::win32::UniqueKernelHandle;

bool DesktopShellRegistered()
{
    IShellWindows* windows = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER, IID_IShellWindows,
                                reinterpret_cast<void**>(&windows))) ||
        windows == nullptr)
        return false;
    VARIANT empty;
    VariantInit(&empty);
    LONG window = 0;
    IDispatch* desktop = nullptr;
    const bool found =
        windows->FindWindowSW(&empty, &empty, SWC_DESKTOP, &window, SWFO_NEEDDISPATCH, &desktop) == S_OK &&
        desktop != nullptr;
    if (desktop != nullptr)
        desktop->Release();
    windows->Release();
    return found;
}

// Polls up to seconds until the shell's desktop window is registered.
// GetDesktopWindow makes Wine start its desktop process when none runs yet; on
// a busy machine that process was seen not to serve the shell's window list
// for over a minute (REGDB_E_CLASSNOTREG, then no desktop window), so the
// desktop program is started again every 20 s while it does not (a second one
// ends at once when the desktop is there).
bool PollForDesktopShell(int seconds)
{
    GetDesktopWindow();
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
        return false;
    bool found = DesktopShellRegistered();
    for (int i = 1; i <= seconds * 10 && !found; ++i) {
        Sleep(100);
        if (i % 200 == 0) {
            StartShell(QuoteArgument(WindowsFolder() + L"\\explorer.exe") + L" /desktop");
        }
        found = DesktopShellRegistered();
    }
    CoUninitialize();
    return found;
}

struct DesktopWait {
    int seconds = 0;
    std::atomic<bool> found{false};
};

DWORD WINAPI DesktopWaitThread(void* parameter)
{
    const std::unique_ptr<std::shared_ptr<DesktopWait>> wait(static_cast<std::shared_ptr<DesktopWait>*>(parameter));
    (*wait)->found = PollForDesktopShell((*wait)->seconds);
    return 0;
}

}  // namespace

// A call into the shell's COM server can block for good: under Wine in a prefix
// whose first start is not over, the ShellWindows request was seen to hang for
// minutes. The poll runs on a thread of its own, and the step ends at its
// deadline either way; a thread that still waits is left behind (it shares
// nothing but its own state).
bool WaitForDesktopShell(int seconds, bool& answered)
{
    const auto wait = std::make_shared<DesktopWait>();
    wait->seconds = seconds;
    auto* parameter = new std::shared_ptr<DesktopWait>(wait);
    const UniqueKernelHandle thread(CreateThread(nullptr, 0, DesktopWaitThread, parameter, 0, nullptr));
    if (!thread) {
        delete parameter;
        answered = true;
        return false;
    }
    answered = WaitForSingleObject(thread.get(), static_cast<DWORD>(seconds + 5) * 1000) == WAIT_OBJECT_0;
    return answered && wait->found;
}

}  // namespace keltconform
