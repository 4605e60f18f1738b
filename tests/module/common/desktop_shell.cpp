/*
 * Waits for the desktop's shell on a worker thread and shares the outcome between callers.
 * CurrentPreparation hands out the running or successful Preparation, or starts Prepare on a new
 * one. The worker stores its results before it sets the event, and callers read them only after
 * it. Shared ownership lets a caller time out while the worker still writes.
 */
#include "common/desktop_shell.h"

#include "common/engine.h"
#include "frame/handles.h"
#include "win32/desktop_shell.h"

#include <windows.h>

#include <exdisp.h>
#include <objbase.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace kelttest {

namespace {

struct Preparation {
    unsigned timeoutMs = 0;
    ULONGLONG start = 0;
    // Manual reset: once set it stays set, for later callers too.
    installer::UniqueKernelHandle answered{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    std::atomic<bool> serves{false};
    std::atomic<ULONGLONG> waitedMs{0};
};

// The shell windows list's class object, asked for again while the desktop
// process has not registered it (REGDB_E_CLASSNOTREG). The class object itself
// is asked for and kept: CoCreateInstance releases the class object it used, and
// that release is where the desktop process was seen to hang under Wine.
bool WaitForClassObject(const Preparation& preparation, installer::ComPtr<IClassFactory>& factory)
{
    // The deadline is checked after an attempt, so even a timeout of 0 asks once.
    for (;;) {
        if (SUCCEEDED(CoGetClassObject(CLSID_ShellWindows, CLSCTX_LOCAL_SERVER, nullptr, IID_IClassFactory,
                                       factory.put_void())) &&
            factory)
            return true;
        if (GetTickCount64() - preparation.start >= preparation.timeoutMs)
            return false;
        Sleep(100);
    }
}

DWORD WINAPI Prepare(void* parameter)
{
    const std::unique_ptr<std::shared_ptr<Preparation>> owner(static_cast<std::shared_ptr<Preparation>*>(parameter));
    Preparation& preparation = **owner;
    GetDesktopWindow();
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    {
        // The block destroys held before CoUninitialize, as COM pointers must be released while
        // the apartment still exists.
        keltinst::win32::DesktopShellHold held;
        bool serves = SUCCEEDED(com) && WaitForClassObject(preparation, held.factory);
        const bool hold = serves && RunsOnWine();
        if (hold)
            serves = keltinst::win32::OpenDesktopShellFrom(held) == S_OK;
        preparation.waitedMs = GetTickCount64() - preparation.start;
        preparation.serves = serves;
        SetEvent(preparation.answered.get());
        if (hold && serves)
            keltinst::win32::ServeApartment();
    }
    if (SUCCEEDED(com))
        CoUninitialize();
    return 0;
}

std::mutex& PreparationLock()
{
    static std::mutex lock;
    return lock;
}

// The preparation of this process that serves or is still waiting, if any.
std::shared_ptr<Preparation> CurrentPreparation(unsigned timeoutMs)
{
    static std::shared_ptr<Preparation> current;
    const std::lock_guard<std::mutex> guard(PreparationLock());
    // The zero wait only polls; serves still reads false while the worker is busy, so it counts as
    // failure only once answered.
    if (current && WaitForSingleObject(current->answered.get(), 0) == WAIT_OBJECT_0 && !current->serves)
        current.reset();
    if (current)
        return current;
    auto fresh = std::make_shared<Preparation>();
    if (!fresh->answered)
        return nullptr;
    fresh->timeoutMs = timeoutMs;
    fresh->start = GetTickCount64();
    // Carries a reference through the void pointer. Prepare takes it over; if no thread starts, it
    // must be deleted here.
    auto* parameter = new std::shared_ptr<Preparation>(fresh);
    const installer::UniqueKernelHandle thread(CreateThread(nullptr, 0, Prepare, parameter, 0, nullptr));
    if (!thread) {
        delete parameter;
        return nullptr;
    }
    current = fresh;
    return current;
}

}  // namespace

bool PrepareDesktopShell(unsigned timeoutMs, unsigned long long* waitedMs)
{
    const ULONGLONG start = GetTickCount64();
    const std::shared_ptr<Preparation> preparation = CurrentPreparation(timeoutMs);
    // Joining a preparation keeps its first deadline: a caller passing 1000 gives up after 6000
    // ms, even if the worker was given 60000.
    const bool answered =
        preparation && WaitForSingleObject(preparation->answered.get(), timeoutMs + 5000) == WAIT_OBJECT_0;
    if (waitedMs != nullptr)
        *waitedMs = answered ? preparation->waitedMs.load() : GetTickCount64() - start;
    return answered && preparation->serves;
}

}  // namespace kelttest
