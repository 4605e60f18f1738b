#include "actions/web/browser_launch.h"

#include "actions/web/web_properties.h"
#include "core/web_address.h"
#include "frame/custom_action.h"
#include "frame/buffers.h"
#include "frame/handles.h"
#include "frame/installer_log.h"
#include "frame/properties.h"

#include <exdisp.h>
#include <oleauto.h>
#include <shellapi.h>
#include <shldisp.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <string>

namespace installer {

namespace {

// Counts the terminator, so ReadLaunchProperty takes at most 511 characters of a value.
constexpr DWORD kPropertyChars = 512;
// Enough for the HRESULT line, which comes to 32 characters.
constexpr std::size_t kShortLineChars = 64;

// Differs from the 0 and 1 of StartBrowser, so the result tells a property or memory failure from
// a failed launch.
constexpr UINT kPropertyUnreadable = ERROR_FILE_NOT_FOUND;

// The public identifiers of the desktop-shell chain.
constexpr CLSID kClsidShellWindows = {0x9BA05972, 0xF6A8, 0x11CF, {0xA4, 0x42, 0x00, 0xA0, 0xC9, 0x0A, 0x8F, 0x39}};
constexpr IID kIidShellWindows = {0x85CB6900, 0x4D95, 0x11CF, {0x96, 0x0C, 0x00, 0x80, 0xC7, 0xF4, 0xEE, 0x85}};

// A VARIANT that holds a BSTR copy of text, or VT_EMPTY for no text.
class TextVariant {
public:
    explicit TextVariant(const wchar_t* text) noexcept : text_(text != nullptr ? SysAllocString(text) : nullptr)
    {
        // Leaves VT_EMPTY, which the shell takes as an omitted optional argument when there is no
        // text.
        VariantInit(&value_);
        if (text != nullptr) {
            // Set even if SysAllocString failed, because VT_BSTR with an empty text_ is how
            // Allocated() recognises the failure.
            value_.vt = VT_BSTR;
            value_.bstrVal = text_.get();
        }
    }
    // A copied value_ would still point at the BSTR owned by the first object's text_ and dangle
    // once that is freed.
    TextVariant(const TextVariant&) = delete;
    TextVariant& operator=(const TextVariant&) = delete;

    // No text counts as success: a null directory gives VT_EMPTY and true, while a failed copy
    // gives VT_BSTR without a string and false.
    bool Allocated() const noexcept { return value_.vt != VT_BSTR || static_cast<bool>(text_); }
    const VARIANT& get() const noexcept { return value_; }

private:
    UniqueBstr text_;  // the VARIANT only refers to it
    // Must not go through VariantClear, which would free the BSTR that text_ frees as well.
    VARIANT value_;
};

// Steps 2 to 10 of the launch: every interface is released on return, in the
// reverse order in which it was obtained.
HRESULT LaunchFromDesktopShell(const wchar_t* operation, const wchar_t* file, const wchar_t* parameters,
                               const wchar_t* directory, int showState)
{
    DesktopShellChain chain;
    HRESULT result = CoCreateInstance(kClsidShellWindows, nullptr, CLSCTX_LOCAL_SERVER, kIidShellWindows,
                                      chain.shellWindows.put_void());
    if (FAILED(result))
        return result;
    if (!chain.shellWindows)
        return E_POINTER;
    result = OpenDesktopShell(chain);
    if (result != S_OK)
        return result;

    const UniqueBstr fileText(file != nullptr ? SysAllocString(file) : nullptr);
    const TextVariant arguments(parameters);
    const TextVariant folder(directory);
    const TextVariant verb(operation);
    if ((file != nullptr && !fileText) || !arguments.Allocated() || !folder.Allocated() || !verb.Allocated())
        return E_OUTOFMEMORY;
    VARIANT show;
    VariantInit(&show);
    show.vt = VT_INT;
    show.intVal = showState;
    return chain.shellDispatch->ShellExecute(fileText.get(), arguments.get(), folder.get(), verb.get(), show);
}

}  // namespace

HRESULT ShellExecuteViaDesktop(const wchar_t* operation, const wchar_t* file, const wchar_t* parameters,
                               const wchar_t* directory, int showState)
{
    // S_FALSE, for a thread already initialised in this mode, is a success and still needs its
    // CoUninitialize. A thread in a single-threaded apartment gives RPC_E_CHANGED_MODE, which is
    // returned without one.
    const HRESULT initialised = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (FAILED(initialised))
        return initialised;
    // The chain is a function of its own so that its interfaces are released before CoUninitialize
    // runs.
    const HRESULT result = LaunchFromDesktopShell(operation, file, parameters, directory, showState);
    CoUninitialize();
    return result;
}

UINT StartBrowser(const wchar_t* address)
{
    if (address == nullptr || address[0] == L'\0') {
        WriteInstallerLog(L"property empty, aborting");
        return 0;
    }

    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof(version);
    if (!GetVersionExW(&version)) {
        // Without the version the launch goes the way of Vista and later: the
        // older way would start the browser with the installer's elevation.
        WriteInstallerLogFormat(kShortLineChars, L"GetVersionEx() failed %u", static_cast<unsigned>(GetLastError()));
        version.dwMajorVersion = 6;
    }

    if (version.dwMajorVersion < 6) {
        WriteInstallerLog(L"WinVer < Vista, using ShellExecute to start browser");
        const INT_PTR instance =
            reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", address, nullptr, nullptr, SW_SHOW));
        if (instance > 32) {
            WriteInstallerLog(L"start browser ok");
            return 1;
        }
        WriteInstallerLogFormat(kShortLineChars, L"start browser err %u", static_cast<unsigned>(instance));
        return 0;
    }

    WriteInstallerLog(L"WinVer >= Vista, using shell interfaces to start non-elevated browser");
    const HRESULT result = ShellExecuteViaDesktop(L"open", address, nullptr, nullptr, SW_SHOWNORMAL);
    WriteInstallerLogFormat(kShortLineChars, L"start browser HRESULT 0x%08X", static_cast<unsigned>(result));
    return result == S_OK ? 1 : 0;
}

namespace {

// Reads one property of the launch into buffer (kPropertyChars characters) and
// gives the characters the read reports.
bool ReadLaunchProperty(MSIHANDLE session, const wchar_t* name, wchar_t* buffer, std::wstring& value)
{
    // Goes in as the capacity and may come back as the length. If it is still 512, the limit below
    // becomes 511 and wcsnlen stops at the first terminator.
    DWORD count = kPropertyChars;
    if (!GetInstallerProperty(session, name, buffer, &count))
        return false;
    // A host may leave the count as it was: the value ends at its terminator.
    value.assign(buffer, wcsnlen(buffer, count < kPropertyChars ? count : kPropertyChars - 1));
    return true;
}

// The address is an output for the caller's log line. One buffer serves all four reads because
// ReadLaunchProperty copies each value out, and the first failed read ends the launch.
UINT StartBrowserWithParameters(MSIHANDLE session, std::wstring& address)
{
    const WideBuffer buffer = AllocateWideBuffer(kPropertyChars);
    if (!buffer) {
        WriteInstallerLog(L"insufficient resources");
        return kPropertyUnreadable;
    }

    std::wstring url;
    if (!ReadLaunchProperty(session, lpOpenNonElevatedURLPropertyName, buffer.get(), url)) {
        WriteInstallerLogFormat(kLineChars, L"### error get lpOpenNonElevatedURLPropertyName failed %d ###", __LINE__);
        return kPropertyUnreadable;
    }
    // Stored before the other reads, so that the result line still shows the plain URL when one of
    // them fails.
    address = url;

    std::wstring language;
    if (!ReadLaunchProperty(session, lpLanguagePropertyName, buffer.get(), language)) {
        WriteInstallerLogFormat(kLineChars, L"### error get lpLanguagePropertyName failed %d ###", __LINE__);
        return kPropertyUnreadable;
    }
    std::wstring version;
    if (!ReadLaunchProperty(session, lpVersionPropertyName, buffer.get(), version)) {
        WriteInstallerLogFormat(kLineChars, L"### error get lpVersionPropertyName failed %d ###", __LINE__);
        return kPropertyUnreadable;
    }
    std::wstring installationType;
    if (!ReadLaunchProperty(session, lpInstallationTypePropertyName, buffer.get(), installationType)) {
        WriteInstallerLogFormat(kLineChars, L"### error get lpInstallationTypePropertyName failed %d ###", __LINE__);
        return kPropertyUnreadable;
    }

    address = keltinst::core::JoinAddressWithParameters(url, language, version, installationType);
    return StartBrowser(address.c_str());
}

// The result line with the address cut (marked "...") so that the line keeps
// its end within kLineChars; the launch itself always gets the whole address.
void LogResultWithAddress(const std::wstring& address, UINT result)
{
    const wchar_t* const format = L"### MsiStartNonElevatedBrowserWithParameter (%ls) result 0x%08lx ###";
    const unsigned long code = result;
    // Formatting with an empty address measures the rest of the line: 68 characters for result 1,
    // which leaves kLineChars - 69 for the address once the terminator is counted.
    const std::size_t frameChars = FormatBounded(kLineChars, format, L"", code).size();
    const std::wstring shown = keltinst::core::ShortenForLine(address, kLineChars - 1 - frameChars);
    WriteInstallerLogFormat(kLineChars, format, shown.c_str(), code);
}

}  // namespace

}  // namespace installer

extern "C" UINT __stdcall MsiStartNonElevatedBrowser(MSIHANDLE session)
{
    using namespace installer;
    ActionFrame frame = StartEndFrame(L"MsiStartNonElevatedBrowser", 0);
    // The arguments are the label and then the result as unsigned long, so the format must keep
    // that order and those types.
    frame.resultFormat = L"### %ls result 0x%08lx ###";
    return RunCustomAction(session, frame, [&]() -> UINT {
        const WideBuffer url = AllocateWideBuffer(kPropertyChars);
        if (!url) {
            WriteInstallerLog(L"insufficient resources");
            return kPropertyUnreadable;
        }
        DWORD count = kPropertyChars;
        if (!GetInstallerProperty(session, lpOpenNonElevatedURLPropertyName, url.get(), &count))
            return kPropertyUnreadable;
        return StartBrowser(url.get());
    });
}

extern "C" UINT __stdcall MsiStartNonElevatedBrowserWithParameter(MSIHANDLE session)
{
    using namespace installer;
    // The result line carries the address as well: the body writes it.
    return RunCustomAction(session, StartEndFrame(L"MsiStartNonElevatedBrowserWithParameter", 0), [&] {
        // Lives outside the launch so that the line below can be written on its failure paths too,
        // with empty brackets if the URL was not read.
        std::wstring address;
        const UINT result = StartBrowserWithParameters(session, address);
        LogResultWithAddress(address, result);
        return result;
    });
}
