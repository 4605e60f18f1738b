// The hold of the launch chain, in a file of its own: the module links only
// desktop_shell.cpp's routine, and so imports nothing of what the hold needs.
#include "win32/desktop_shell.h"

namespace keltinst::win32 {

HRESULT OpenDesktopShellFrom(DesktopShellHold& hold)
{
    if (!hold.factory)
        return E_POINTER;
    const HRESULT result = hold.factory->CreateInstance(nullptr, IID_IShellWindows, hold.chain.shellWindows.put_void());
    if (result != S_OK)
        return result;
    if (!hold.chain.shellWindows)
        return E_POINTER;
    return OpenDesktopShell(hold.chain);
}

void ServeApartment()
{
    for (;;) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
    }
}

}  // namespace keltinst::win32
