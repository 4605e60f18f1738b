#include "actions/driver/driver_install.h"

#include "actions/driver/driver_result.h"
#include "actions/driver/inf_section.h"
#include "core/service_name.h"
#include "frame/action_guard.h"
#include "frame/buffers.h"
#include "frame/handles.h"
#include "frame/host_log.h"
#include "frame/installer_log.h"
#include "frame/properties.h"
#include "frame/session.h"

#include <string>

namespace installer {

namespace {

constexpr DWORD kServiceStartAccess = SERVICE_START | SERVICE_CHANGE_CONFIG;

// The section install, then the service start when it went through.
UINT InstallDriverPackage(const wchar_t* infPath, const wchar_t* hardwareId)
{
    const UINT result = InstallHinfSection(infPath, kDefaultInstallSection, kDefaultInstallMode);
    if (result == kDriverDone || result == kDriverDoneRestart)
        StartDriverService(hardwareId);
    return result;
}

UINT Install(MSIHANDLE session)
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
        result = MapDriverResult(InstallDriverPackage(infPath.get(), hardwareId.get()), L"install success",
                                 L"install failed", ResultChannel::InstallerLog);
    }
    WriteInstallerLogFormat(kLineChars, L"### MsiInstall %d ###", static_cast<int>(result));
    return result;
}

}  // namespace

void StartDriverService(const wchar_t* hardwareId)
{
    const std::wstring name = keltinst::core::ServiceNameFromHardwareId(hardwareId != nullptr ? hardwareId : L"");
    const UniqueScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager)
        return;
    const UniqueScHandle service(OpenServiceW(manager.get(), name.c_str(), kServiceStartAccess));
    if (!service)
        return;
    StartServiceW(service.get(), 0, nullptr);
}

}  // namespace installer

extern "C" UINT __stdcall MsiInstall(MSIHANDLE session)
{
    using namespace installer;
    SetCurrentSession(session);
    WriteInstallerLog(L"### MsiInstall ###");
    return RunGuarded(L"MsiInstall", ERROR_INSTALL_FAILURE, [&] { return Install(session); });
}

extern "C" UINT __stdcall InstallFunc(const wchar_t* infPath, const wchar_t* hardwareId)
{
    using namespace installer;
    EnsureHostLogOpen();
    KELT_HOST_LINE(L"### Install ###");
    KELT_HOST_LINE(L"inf file: %ls", HostArgumentText(infPath));
    KELT_HOST_LINE(L"hardware id: %ls", HostArgumentText(hardwareId));

    const UINT result = RunGuarded(L"Install", ERROR_INSTALL_FAILURE, [&]() -> UINT {
        if (infPath == nullptr || hardwareId == nullptr) {
            KELT_HOST_LINE(L"install failed");
            return ERROR_INSTALL_FAILURE;
        }
        return MapDriverResult(InstallDriverPackage(infPath, hardwareId), L"install success", L"install failed",
                               ResultChannel::HostLog);
    });

    KELT_HOST_LINE(L"### Install %d ###", static_cast<int>(result));
    return result;
}
