#include "actions/driver/uninstall_section.h"

#include "actions/driver/driver_result.h"
#include "actions/driver/filter_cleanup.h"
#include "frame/action_guard.h"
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

UINT UninstallHinfSection(MSIHANDLE session)
{
    const WideBuffer infPath = AllocateWideBuffer(kStandardBufferChars);
    const WideBuffer hardwareId = AllocateWideBuffer(kStandardBufferChars);
    if (!infPath || !hardwareId) {
        WriteInstallerLog(L"insufficient resources");
        return ERROR_INSTALL_FAILURE;
    }

    UINT result = ERROR_INSTALL_FAILURE;
    if (!GetCustomActionArguments(session, infPath.get(), kStandardBufferChars, hardwareId.get(),
                                  kStandardBufferChars)) {
        WriteInstallerLog(L"uninstall failed");
    } else {
        WriteInstallerLogFormat(kLineChars, L"MsiGetProperty( CustomActionData ) inf file: %ls", infPath.get());
        WriteInstallerLogFormat(kLineChars, L"MsiGetProperty( CustomActionData ) hardware id: %ls", hardwareId.get());
        result = MapDriverResult(RunDefaultUninstallSection(infPath.get()), L"uninstall success", L"uninstall failed",
                                 ResultChannel::InstallerLog);
    }
    WriteInstallerLogFormat(kLineChars, L"### MsiUninstallHinfSection %d ###", static_cast<int>(result));
    return result;
}

}  // namespace

UINT RunDefaultUninstallSection(const wchar_t* infPath)
{
    if (infPath == nullptr) {
        WriteInstallerLog(L"invalid inf-file");
        return kDriverFailed;
    }

    // The path goes unquoted after the mode, as SetupAPI parses it. A path that
    // does not fit the command line skips SetupAPI; the cleanup still runs.
    wchar_t commandLine[kCommandLineChars] = {};
    if (wcslen(kUninstallCommand) + wcslen(infPath) < kCommandLineChars) {
        wcscpy_s(commandLine, kCommandLineChars, kUninstallCommand);
        wcscat_s(commandLine, kCommandLineChars, infPath);
        InstallHinfSectionW(nullptr, nullptr, commandLine, 0);
    } else {
        WriteInstallerLog(L"inf file path too long for DefaultUninstall");
    }

    CleanupFiltersAndBinaries(infPath);
    return kDriverDoneRestart;
}

}  // namespace installer

extern "C" UINT __stdcall MsiUninstallHinfSection(MSIHANDLE session)
{
    using namespace installer;
    SetCurrentSession(session);
    WriteInstallerLog(L"### MsiUninstallHinfSection ###");
    return RunGuarded(L"MsiUninstallHinfSection", ERROR_INSTALL_FAILURE,
                      [&] { return UninstallHinfSection(session); });
}

extern "C" UINT __stdcall UninstallHinfSectionFunc(const wchar_t* infPath, const wchar_t* hardwareId)
{
    using namespace installer;
    return RunGuarded(L"UninstallHinfSectionFunc", ERROR_INSTALL_FAILURE, [&] {
        EnsureHostLogOpen();
        KELT_HOST_LINE(L"### UninstallHinfSectionFunc ###");
        KELT_HOST_LINE(L"inf file: %ls", HostArgumentText(infPath));
        KELT_HOST_LINE(L"hardware id: %ls", HostArgumentText(hardwareId));
        UINT result = ERROR_INSTALL_FAILURE;
        if (infPath == nullptr || hardwareId == nullptr)
            KELT_HOST_LINE(L"uninstall failed");
        else
            result = MapDriverResult(RunDefaultUninstallSection(infPath), L"uninstall success", L"uninstall failed",
                                     ResultChannel::HostLog);
        KELT_HOST_LINE(L"### UninstallHinfSectionFunc %d ###", static_cast<int>(result));
        return result;
    });
}
