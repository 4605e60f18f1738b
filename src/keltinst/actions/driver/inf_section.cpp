#include "actions/driver/inf_section.h"

#include "actions/driver/driver_result.h"
#include "core/inf_path.h"
#include "core/reboot_mode.h"
#include "frame/handles.h"
#include "frame/installer_log.h"

#include <shlobj.h>

#include <cstddef>
#include <cwchar>

namespace installer {

namespace {

using keltinst::core::RestartAction;

// Capacities in wide characters, terminator included.
constexpr DWORD kFullPathChars = 260;
constexpr DWORD kSectionChars = 255;
constexpr wchar_t kServicesSuffix[] = L".Services";
constexpr DWORD kSectionBufferChars = kSectionChars + (sizeof kServicesSuffix / sizeof(wchar_t)) - 1;
constexpr DWORD kIncludePathChars = 260;

// Everything but file copies, INF copies and device properties.
constexpr UINT kNonFileDirectives = SPINST_LOGCONFIG | SPINST_INIFILES | SPINST_REGISTRY | SPINST_INI2REG |
                                    SPINST_BITREG | SPINST_REGSVR | SPINST_UNREGSVR | SPINST_PROFILEITEMS;
static_assert(kNonFileDirectives == 0x1EF);
constexpr DWORD kFileCopyFlags = SP_COPY_NEWER_OR_SAME | SP_COPY_LANGUAGEAWARE;
static_assert(kFileCopyFlags == 0x24);

int WINAPI CallShellRestartDialog(HWND owner, PCWSTR reason, DWORD flags)
{
    // Reached by its ordinal only: the shell has no usable name for this prompt.
    using RestartDialogFunction = int(WINAPI*)(HWND, PCWSTR, DWORD);
    HMODULE shell = GetModuleHandleW(L"shell32.dll");
    if (shell == nullptr)
        return IDNO;
    const auto restartDialog =
        reinterpret_cast<RestartDialogFunction>(reinterpret_cast<void*>(GetProcAddress(shell, MAKEINTRESOURCEA(59))));
    return restartDialog != nullptr ? restartDialog(owner, reason, flags) : IDNO;
}

BOOL WINAPI CallExitWindows(UINT flags, DWORD reason)
{
    return ExitWindowsEx(flags, reason);
}

INT WINAPI CallSetupPromptReboot(HSPFILEQ queue, HWND owner, BOOL scanOnly)
{
    return SetupPromptReboot(queue, owner, scanOnly);
}

// Constant-initialized, so that a replacement made before main is never undone.
constinit RestartCalls restartCalls{CallExitWindows, CallShellRestartDialog, CallSetupPromptReboot};

// The restart handling after a successful install; false only when the queue
// check of mode 3 fails.
bool HandleRestart(DWORD rebootMode, HSPFILEQ queue)
{
    switch (keltinst::core::RestartActionFor(rebootMode)) {
    case RestartAction::RestartNow:
        if (EnableTokenPrivilege(L"SeShutdownPrivilege", true))
            restartCalls.exitWindows(EWX_REBOOT, 0);
        return true;
    case RestartAction::AskToRestart:
        restartCalls.restartDialog(nullptr, nullptr, EWX_REBOOT);
        return true;
    case RestartAction::CheckQueue:
        return restartCalls.promptReboot(queue, nullptr, TRUE) != -1;
    case RestartAction::PromptIfQueueNeeds:
        restartCalls.promptReboot(queue, nullptr, FALSE);
        return true;
    case RestartAction::None:
        return true;
    }
    return true;
}

// The handles of one install, released context first and INF last.
struct InstallHandles {
    UniqueInf inf;
    UniqueFileQueue queue;
    UniqueQueueContext context;
};

// Everything up to the clean-up: returns whether the install failed. A failing
// step logs its line, then the last error decides: a cancel is no failure.
bool InstallSection(const wchar_t* infPath, const wchar_t* sectionName, DWORD mode, InstallHandles& handles)
{
    const auto failedUnlessCancelled = [] {
        // A user who cancelled the file copy does not fail the install.
        return GetLastError() != ERROR_CANCELLED;
    };

    wchar_t fullPath[kFullPathChars] = {};
    wchar_t* filePart = nullptr;
    const DWORD fullLength = GetFullPathNameW(infPath, kFullPathChars, fullPath, &filePart);
    if (fullLength == 0 || fullLength >= kFullPathChars) {
        WriteInstallerLog(L"our placeholder isn't big enough.");
        return failedUnlessCancelled();
    }

    // The INF's directory with its separator, only for a path given with one.
    wchar_t sourceDirectoryBuffer[kFullPathChars] = {};
    const wchar_t* sourceDirectory = nullptr;
    if (keltinst::core::TakesSourceFromInfDirectory(mode) && keltinst::core::HasPathSeparator(infPath)) {
        const std::ptrdiff_t directoryChars = filePart != nullptr ? filePart - fullPath : fullLength;
        lstrcpynW(sourceDirectoryBuffer, fullPath, static_cast<int>(directoryChars) + 1);
        sourceDirectory = sourceDirectoryBuffer;
    }

    handles.inf.reset(SetupOpenInfFileW(infPath, nullptr, INF_STYLE_WIN4, nullptr));
    if (!handles.inf) {
        WriteInstallerLog(L"SetupOpenInfFile() failed.");
        return failedUnlessCancelled();
    }
    const HINF inf = handles.inf.get();

    // Room for ".Services" behind the longest decorated name SetupAPI may give.
    // Without a decorated form SetupAPI gives the name as it is; a lookup that
    // fails (no memory, a name over the buffer) must not install another section
    // of the INF in place of the platform's one.
    wchar_t section[kSectionBufferChars] = {};
    DWORD requiredSize = 0;
    if (!SetupDiGetActualSectionToInstallW(inf, sectionName, section, kSectionChars, &requiredSize, nullptr) ||
        requiredSize == 0 || requiredSize > kSectionChars) {
        WriteInstallerLog(L"SetupDiGetActualSectionToInstall() failed.");
        return failedUnlessCancelled();
    }

    INFCONTEXT rebootLine;
    const bool hasRebootLine = SetupFindFirstLineW(inf, section, L"Reboot", &rebootLine) != FALSE;
    const DWORD rebootMode = keltinst::core::EffectiveRebootMode(mode, hasRebootLine);

    SetupOpenAppendInfFileW(nullptr, inf, nullptr);
    AppendIncludedInfs(inf, fullPath, section, true);

    handles.queue.reset(SetupOpenFileQueue());
    if (!handles.queue) {
        WriteInstallerLog(L"SetupOpenFileQueue() failed.");
        return failedUnlessCancelled();
    }

    // No owner and no progress window: the copy shows nothing.
    handles.context.reset(
        SetupInitDefaultQueueCallbackEx(nullptr, static_cast<HWND>(INVALID_HANDLE_VALUE), 0, 0, nullptr));
    if (!handles.context) {
        WriteInstallerLog(L"SetupInitDefaultQueueCallbackEx() failed.");
        return failedUnlessCancelled();
    }

    // Registry, INI, registration and profile directives run before the copies.
    if (!SetupInstallFromInfSectionW(nullptr, inf, section, kNonFileDirectives, nullptr, nullptr,
                                     SP_COPY_FORCE_IN_USE, nullptr, nullptr, INVALID_HANDLE_VALUE, nullptr) &&
        GetLastError() != ERROR_SUCCESS) {
        WriteInstallerLog(L"SetupInstallFromInfSection() failed.");
        return failedUnlessCancelled();
    }

    // Files that could not be queued would be missing from an install reported as
    // done; a section that SetupAPI does not find has none to queue.
    if (!SetupInstallFilesFromInfSectionW(inf, nullptr, handles.queue.get(), section, sourceDirectory,
                                          kFileCopyFlags) &&
        GetLastError() != ERROR_SECTION_NOT_FOUND) {
        WriteInstallerLog(L"SetupInstallFilesFromInfSection() failed.");
        return failedUnlessCancelled();
    }
    if (!SetupCommitFileQueueW(nullptr, handles.queue.get(), SetupDefaultQueueCallbackW, handles.context.get())) {
        WriteInstallerLog(L"SetupCommitFileQueue() failed.");
        return failedUnlessCancelled();
    }

    // Over the terminator of the decorated name.
    wcscpy_s(section + requiredSize - 1, kSectionBufferChars - (requiredSize - 1), kServicesSuffix);
    // A section without a services companion is no failure; any other error is.
    if (!SetupInstallServicesFromInfSectionW(inf, section, 0) && GetLastError() != ERROR_SECTION_NOT_FOUND) {
        WriteInstallerLog(L"SetupInstallServicesFromInfSection() failed.");
        return failedUnlessCancelled();
    }

    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_FLUSH | SHCNF_FLUSHNOWAIT, nullptr, nullptr);
    if (!HandleRestart(rebootMode, handles.queue.get()))
        return failedUnlessCancelled();
    return false;
}

}  // namespace

RestartCalls ReplaceRestartCalls(const RestartCalls& calls)
{
    const RestartCalls previous = restartCalls;
    restartCalls = calls;
    return previous;
}

UINT InstallHinfSection(const wchar_t* infPath, const wchar_t* sectionName, DWORD mode)
{
    bool failed = true;
    {
        InstallHandles handles;
        try {
            failed = InstallSection(infPath != nullptr ? infPath : L"", sectionName != nullptr ? sectionName : L"",
                                    mode, handles);
        } catch (...) {
            // No cancel check here: an exception always fails the install.
            WriteInstallerLog(L"exception caught in InstallHinfSection() failed.");
            failed = true;
        }
    }  // the context, the queue and the INF are released here, in that order

    if (failed) {
        WriteInstallerLog(L"InstallHinfSection() failed.");
        return kDriverFailed;
    }
    return kDriverDone;
}

void AppendIncludedInfs(HINF infHandle, const wchar_t* fullInfPath, const wchar_t* sectionName, bool appendLayouts)
{
    wchar_t includePath[kIncludePathChars] = {};
    lstrcpynW(includePath, fullInfPath, kIncludePathChars);
    const std::size_t fileNameOffset = keltinst::core::FileNameOffset(includePath);
    wchar_t* const field = includePath + fileNameOffset;
    const DWORD fieldChars = kIncludePathChars - static_cast<DWORD>(fileNameOffset);

    INFCONTEXT line;
    if (!SetupFindFirstLineW(infHandle, sectionName, L"include", &line))
        return;

    for (DWORD index = 1; SetupGetStringFieldW(&line, index, field, fieldChars, nullptr); ++index) {
        const bool appended = SetupOpenAppendInfFileW(includePath, infHandle, nullptr) ||
                              SetupOpenAppendInfFileW(field, infHandle, nullptr);
        if (appended && appendLayouts)
            SetupOpenAppendInfFileW(nullptr, infHandle, nullptr);
    }
}

bool EnableTokenPrivilege(const wchar_t* privilegeName, bool enable)
{
    UniqueKernelHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, token.put())) {
        WriteInstallerLog(L"OpenProcessToken() failed");
        return false;
    }

    TOKEN_PRIVILEGES state{};
    state.PrivilegeCount = 1;
    if (!LookupPrivilegeValueW(nullptr, privilegeName, &state.Privileges[0].Luid)) {
        WriteInstallerLog(L"LookupPrivilegeValue() failed");
        return false;
    }
    state.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
    return AdjustTokenPrivileges(token.get(), FALSE, &state, 0, nullptr, nullptr) != FALSE;
}

}  // namespace installer
