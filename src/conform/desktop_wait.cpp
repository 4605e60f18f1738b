#include "desktop_wait.h"

#include "child_process.h"
#include "platform.h"
#include "win32/desktop_shell.h"

#include <windows.h>

#include <exdisp.h>
#include <shlobj.h>

#include <atomic>
#include <memory>
#include <string>

namespace keltconform {

namespace {

using keltinst::win32::DesktopShellHold;
using keltinst::win32::UniqueKernelHandle;

// The shell windows list's class object and the list are obtained once and kept
// across the polls, so that a poll releases no last object of them. Under Wine
// (keep) the check opens the whole launch chain into hold and keeps it; else it
// asks the list for the desktop window only. kept receives the HRESULT of a
// chain that the desktop window was found for but could not be opened.
bool DesktopShellRegistered(DesktopShellHold& hold, bool keep, HRESULT& kept)
{
    if (!hold.factory && FAILED(CoGetClassObject(CLSID_ShellWindows, CLSCTX_LOCAL_SERVER, nullptr,
                                                 IID_IClassFactory, hold.factory.put_void())))
        return false;
    if (!hold.chain.shellWindows &&
        (!hold.factory || FAILED(hold.factory->CreateInstance(nullptr, IID_IShellWindows,
                                                              hold.chain.shellWindows.put_void()))))
        return false;
    if (!hold.chain.shellWindows)
        return false;
    if (keep) {
        kept = keltinst::win32::OpenDesktopShell(hold.chain);
        return static_cast<bool>(hold.chain.desktopDispatch);
    }
    VARIANT empty;
    VariantInit(&empty);
    LONG window = 0;
    keltinst::win32::ComPtr<IDispatch> desktop;
    return hold.chain.shellWindows->FindWindowSW(&empty, &empty, SWC_DESKTOP, &window, SWFO_NEEDDISPATCH,
                                                 desktop.put()) == S_OK &&
           desktop;
}

// Polls up to seconds until the shell's desktop window is registered.
// GetDesktopWindow makes Wine start its desktop process when none runs yet; on
// a busy machine that process was seen not to serve the shell's window list
// for over a minute (REGDB_E_CLASSNOTREG, then no desktop window), so the
// desktop program is started again every 20 s while it does not (a second one
// ends at once when the desktop is there); what was obtained from the one
// before is let go then. A desktop that Wine closed does not come back so (see
// KeepDesktopOpen, which keeps Wine from closing it during a run).
bool PollForDesktopShell(int seconds, DesktopShellHold& hold, bool keep, HRESULT& kept)
{
    GetDesktopWindow();
    bool found = DesktopShellRegistered(hold, keep, kept);
    for (int i = 1; i <= seconds * 10 && !found; ++i) {
        Sleep(100);
        if (i % 200 == 0) {
            hold = DesktopShellHold{};
            StartShell(QuoteArgument(WindowsFolder() + L"\\explorer.exe") + L" /desktop");
        }
        found = DesktopShellRegistered(hold, keep, kept);
    }
    return found;
}

struct DesktopWait {
    int seconds = 0;
    UniqueKernelHandle answered{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    std::atomic<bool> found{false};
    std::atomic<HRESULT> held{S_OK};
};

// Set once a thread of this process keeps the desktop shell's launch chain.
std::atomic<bool> chainKept{false};

// Under Wine, the desktop process stops serving an interface when the last
// object of it is released, and Wine's RPC runtime can lose the wake-up of that
// stop while the last call on the interface ends: the desktop then hangs for
// good in the release, and every later launch through it (the module's, under
// the engine) with it (see docs/actions.md). The first wait of the process that
// finds the desktop keeps one object of every interface of the launch chain and
// its thread stays in its apartment until the process ends, so that the
// desktop never stops serving them. On Windows nothing is kept.
DWORD WINAPI DesktopWaitThread(void* parameter)
{
    const std::unique_ptr<std::shared_ptr<DesktopWait>> owner(static_cast<std::shared_ptr<DesktopWait>*>(parameter));
    DesktopWait& wait = **owner;
    const bool keep = !chainKept && RunningEngine() == keltinst::core::Engine::Wine;
    if (SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
        {
            DesktopShellHold hold;
            HRESULT kept = S_OK;
            wait.found = PollForDesktopShell(wait.seconds, hold, keep, kept);
            wait.held = wait.found ? kept : S_OK;
            if (keep && wait.found && kept == S_OK && !chainKept.exchange(true)) {
                SetEvent(wait.answered.get());
                keltinst::win32::ServeApartment();
            }
        }
        CoUninitialize();
    }
    SetEvent(wait.answered.get());
    return 0;
}

// Started by KeepDesktopOpen: joins the desktop of the thread that started it
// (when it is not on it already), says so, and stays until the process ends.
struct DesktopKeeper {
    DWORD owner = 0;  // the thread whose desktop is joined
    UniqueKernelHandle ready{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    std::atomic<DWORD> error{ERROR_SUCCESS};  // of GetThreadDesktop or SetThreadDesktop
};

DWORD WINAPI DesktopKeeperThread(void* parameter)
{
    const std::unique_ptr<std::shared_ptr<DesktopKeeper>> owner(static_cast<std::shared_ptr<DesktopKeeper>*>(parameter));
    DesktopKeeper& keeper = **owner;
    const HDESK desktop = GetThreadDesktop(keeper.owner);
    if (!desktop || (GetThreadDesktop(GetCurrentThreadId()) != desktop && !SetThreadDesktop(desktop)))
        keeper.error = GetLastError() != ERROR_SUCCESS ? GetLastError() : static_cast<DWORD>(ERROR_INVALID_HANDLE);
    SetEvent(keeper.ready.get());
    for (;;)
        Sleep(INFINITE);
}

}  // namespace

// Wine's server counts the threads on a desktop. When a thread leaves it and
// as many threads are left as the desktop process has, it closes the desktop
// one second later unless a thread joins in that second: the desktop process
// gets WM_CLOSE and ends, the desktop can no longer be opened by name, and a
// desktop process started again on it ends at once. A thread of the desktop
// process that ends is still counted among its threads at that moment, so
// while exactly one thread of other processes is on the desktop, the end of
// any thread of the desktop process closes it. Wine starts the desktop process
// while the kit's process loads (comctl32's start loads a cursor), and the new
// desktop process ends its clipboard thread at once (under the null graphics
// driver): the kit's main thread was then the only other thread on it, and
// unless the kit started its first program within the second (on a busy
// machine the check of the kit's files alone takes longer), the desktop closed
// about 1.2 s after it started and the shell's window list was never
// registered for the run (REGDB_E_CLASSNOTREG at every poll of wait-desktop).
// A second thread of the kit on the desktop, made first thing in the run,
// cancels that close and keeps any other from coming while the kit runs; it
// goes when the kit ends, and the desktop with it, as it would have.
DWORD KeepDesktopOpen()
{
    if (RunningEngine() != keltinst::core::Engine::Wine)
        return ERROR_SUCCESS;
    const auto keeper = std::make_shared<DesktopKeeper>();
    keeper->owner = GetCurrentThreadId();
    if (!keeper->ready)
        return GetLastError();
    auto* parameter = new std::shared_ptr<DesktopKeeper>(keeper);
    const UniqueKernelHandle thread(CreateThread(nullptr, 64 * 1024, DesktopKeeperThread, parameter,
                                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
    if (!thread) {
        const DWORD error = GetLastError();
        delete parameter;
        return error;
    }
    if (WaitForSingleObject(keeper->ready.get(), 5000) != WAIT_OBJECT_0)
        return WAIT_TIMEOUT;
    return keeper->error;
}

// A call into the shell's COM server can block for good: under Wine in a prefix
// whose first start is not over, the ShellWindows request was seen to hang for
// minutes. The poll runs on a thread of its own, and the step ends at its
// deadline either way; a thread that still waits is left behind (it shares
// nothing but its own state). Under Wine the thread that found the desktop
// stays to keep the launch chain (see DesktopWaitThread).
bool WaitForDesktopShell(int seconds, bool& answered, HRESULT& kept)
{
    kept = S_OK;
    const auto wait = std::make_shared<DesktopWait>();
    wait->seconds = seconds;
    if (!wait->answered) {
        answered = true;
        return false;
    }
    auto* parameter = new std::shared_ptr<DesktopWait>(wait);
    const UniqueKernelHandle thread(CreateThread(nullptr, 0, DesktopWaitThread, parameter, 0, nullptr));
    if (!thread) {
        delete parameter;
        answered = true;
        return false;
    }
    answered = WaitForSingleObject(wait->answered.get(), static_cast<DWORD>(seconds + 5) * 1000) == WAIT_OBJECT_0;
    kept = wait->held;
    return answered && wait->found && kept == S_OK;
}

}  // namespace keltconform
