#include "actions/driver/uninstall_section.h"

#include "actions/driver/driver_result.h"
#include "actions/driver/filter_cleanup.h"
#include "frame/buffers.h"
#include "frame/host_log.h"
#include "frame/installer_log.h"
#include "frame/properties.h"
#include "frame/session.h"

#include <setupapi.h>

#include <cwchar>

namespace installer {

namespace {

constexpr std::size_t kCommandLineChars = 520;
constexpr wchar_t kUninstallCommand[] = L"DefaultUninstall 128 ";

// The uninstall section of the INF; the hardware ID is only logged.
UINT UninstallDefaultSection(const wchar_t* infPath, const wchar_t*)
{
    return RunDefaultUninstallSection(infPath, ResultChannel::InstallerLog);
}

UINT UninstallDefaultSectionForHost(const wchar_t* infPath, const wchar_t*)
{
    return RunDefaultUninstallSection(infPath, ResultChannel::HostLog);
}

}  // namespace

UINT RunDefaultUninstallSection(const wchar_t* infPath, ResultChannel channel)
{
    if (infPath == nullptr) {
        WriteInstallerLog(L"invalid inf-file");
        return kDriverFailed;
    }

    // The path goes unquoted after the mode, as SetupAPI parses it. A path that
    // does not fit the command line cannot be uninstalled: nothing runs, and the
    // cleanup does not take the driver's filters away from a driver still there.
    wchar_t commandLine[kCommandLineChars] = {};
    if (wcslen(kUninstallCommand) + wcslen(infPath) >= kCommandLineChars) {
        WriteInstallerLog(L"inf file path too long for DefaultUninstall");
        return kDriverFailed;
    }
    wcscpy_s(commandLine, kCommandLineChars, kUninstallCommand);
    wcscat_s(commandLine, kCommandLineChars, infPath);
    InstallHinfSectionW(nullptr, nullptr, commandLine, 0);

    // SetupAPI reports nothing, so the cleanup's reading of the INF is what tells
    // that a removal found no INF to uninstall.
    ReportCleanup(infPath, CleanupFiltersAndBinaries(infPath), L"inf file could not be read, nothing uninstalled",
                  channel);
    return kDriverDoneRestart;
}

}  // namespace installer

extern "C" UINT __stdcall MsiUninstallHinfSection(MSIHANDLE session)
{
    return installer::RunDriverCustomAction(
        session, {L"MsiUninstallHinfSection", L"uninstall success", L"uninstall failed"},
        installer::UninstallDefaultSection);
}

extern "C" UINT __stdcall UninstallHinfSectionFunc(const wchar_t* infPath, const wchar_t* hardwareId)
{
    return installer::RunDriverHostEntry({L"UninstallHinfSectionFunc", L"uninstall success", L"uninstall failed"},
                                         infPath, hardwareId, installer::UninstallDefaultSectionForHost);
}
