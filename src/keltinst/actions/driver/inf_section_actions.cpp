#include "actions/driver/inf_section_actions.h"

#include "actions/driver/driver_result.h"
#include "actions/driver/inf_section.h"
#include "frame/action_guard.h"
#include "frame/buffers.h"
#include "frame/host_log.h"
#include "frame/installer_log.h"
#include "frame/properties.h"
#include "frame/session.h"

namespace installer {

namespace {

UINT InstallFromCustomActionData(MSIHANDLE session, const wchar_t* label, DriverInstallRoutine install)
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
        WriteInstallerLog(L"install failed");
    } else {
        WriteInstallerLogFormat(kLineChars, L"MsiGetProperty( CustomActionData ) inf file: %ls", infPath.get());
        WriteInstallerLogFormat(kLineChars, L"MsiGetProperty( CustomActionData ) hardware id: %ls", hardwareId.get());
        result = MapDriverResult(install(infPath.get(), hardwareId.get()), L"install success", L"install failed",
                                 ResultChannel::InstallerLog);
    }
    WriteInstallerLogFormat(kLineChars, L"### %ls %d ###", label, static_cast<int>(result));
    return result;
}

UINT InstallDefaultSection(const wchar_t* infPath, const wchar_t*)
{
    return InstallHinfSection(infPath, kDefaultInstallSection, kDefaultInstallMode);
}

}  // namespace

UINT RunDriverInstallAction(MSIHANDLE session, const wchar_t* label, DriverInstallRoutine install)
{
    SetCurrentSession(session);
    WriteInstallerLogFormat(kLineChars, L"### %ls ###", label);
    return RunGuarded(label, ERROR_INSTALL_FAILURE,
                      [&] { return InstallFromCustomActionData(session, label, install); });
}

UINT RunDriverInstallHostEntry(const wchar_t* label, const wchar_t* infPath, const wchar_t* hardwareId,
                               DriverInstallRoutine install)
{
    EnsureHostLogOpen();
    KELT_HOST_LINE(L"### %ls ###", label);
    KELT_HOST_LINE(L"inf file: %ls", HostArgumentText(infPath));
    KELT_HOST_LINE(L"hardware id: %ls", HostArgumentText(hardwareId));

    const UINT result = RunGuarded(label, ERROR_INSTALL_FAILURE, [&]() -> UINT {
        if (infPath == nullptr || hardwareId == nullptr) {
            KELT_HOST_LINE(L"install failed");
            return ERROR_INSTALL_FAILURE;
        }
        return MapDriverResult(install(infPath, hardwareId), L"install success", L"install failed",
                               ResultChannel::HostLog);
    });

    KELT_HOST_LINE(L"### %ls %d ###", label, static_cast<int>(result));
    return result;
}

}  // namespace installer

extern "C" UINT __stdcall MsiInstallHinfSection(MSIHANDLE session)
{
    return installer::RunDriverInstallAction(session, L"MsiInstallHinfSection", installer::InstallDefaultSection);
}

extern "C" UINT __stdcall MsiUpdateHinfSection(MSIHANDLE session)
{
    return installer::RunDriverInstallAction(session, L"MsiUpdateHinfSection", installer::InstallDefaultSection);
}

extern "C" UINT __stdcall InstallHinfSectionFunc(const wchar_t* infPath, const wchar_t* hardwareId)
{
    return installer::RunDriverInstallHostEntry(L"InstallHinfSectionFunc", infPath, hardwareId,
                                                installer::InstallDefaultSection);
}
