#include "win32/desktop_shell.h"

#include <oleauto.h>
#include <shlwapi.h>

namespace keltinst::win32 {

namespace {

// The public identifiers of the desktop-shell chain.
constexpr GUID kSidTopLevelBrowser = {0x4C96BE40, 0x915C, 0x11CF, {0x99, 0xD3, 0x00, 0xAA, 0x00, 0x4A, 0xE8, 0x37}};
constexpr IID kIidShellBrowser = {0x000214E2, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr IID kIidDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr IID kIidShellFolderViewDual = {0xE7A1AF80, 0x4D96, 0x11CF, {0x96, 0x0C, 0x00, 0x80, 0xC7, 0xF4, 0xEE, 0x85}};
constexpr IID kIidShellDispatch2 = {0xA4C6892C, 0x3BA9, 0x11D2, {0x9D, 0xEA, 0x00, 0xC0, 0x4F, 0xB1, 0x61, 0x62}};

// A chain step must give exactly S_OK and an object; S_OK without one ends the
// chain as E_POINTER rather than being called through.
template <typename T>
HRESULT Checked(HRESULT result, const ComPtr<T>& object)
{
    if (result == S_OK && !object)
        return E_POINTER;
    return result;
}

}  // namespace

HRESULT OpenDesktopShell(DesktopShellChain& chain)
{
    if (!chain.shellWindows)
        return E_POINTER;

    VARIANT empty;
    VariantInit(&empty);
    LONG desktopWindow = 0;
    HRESULT result = Checked(chain.shellWindows->FindWindowSW(&empty, &empty, SWC_DESKTOP, &desktopWindow,
                                                              SWFO_NEEDDISPATCH, chain.desktopDispatch.put()),
                             chain.desktopDispatch);
    if (result != S_OK)
        return result;

    result = Checked(IUnknown_QueryService(chain.desktopDispatch.get(), kSidTopLevelBrowser, kIidShellBrowser,
                                           chain.shellBrowser.put_void()),
                     chain.shellBrowser);
    if (result != S_OK)
        return result;

    result = Checked(chain.shellBrowser->QueryActiveShellView(chain.shellView.put()), chain.shellView);
    if (result != S_OK)
        return result;

    result = Checked(chain.shellView->GetItemObject(SVGIO_BACKGROUND, kIidDispatch, chain.background.put_void()),
                     chain.background);
    if (result != S_OK)
        return result;

    result = Checked(chain.background->QueryInterface(kIidShellFolderViewDual, chain.folderView.put_void()),
                     chain.folderView);
    if (result != S_OK)
        return result;

    result = Checked(chain.folderView->get_Application(chain.application.put()), chain.application);
    if (result != S_OK)
        return result;

    return Checked(chain.application->QueryInterface(kIidShellDispatch2, chain.shellDispatch.put_void()),
                   chain.shellDispatch);
}

}  // namespace keltinst::win32
