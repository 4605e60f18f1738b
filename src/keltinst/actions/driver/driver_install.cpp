/*
 * Installs the INF's default section and, if that worked, starts the service the hardware ID
 * names. Both exports run the same InstallDriverPackage; they differ in the frame around it, which
 * gets the two strings, writes the log lines and maps the result.
 */
#include "actions/driver/driver_install.h"

#include "actions/driver/driver_result.h"
#include "actions/driver/inf_section.h"
#include "core/service_name.h"
#include "frame/handles.h"

#include <string>

namespace installer {

namespace {

constexpr DWORD kServiceStartAccess = SERVICE_START | SERVICE_CHANGE_CONFIG;

// The section install, then the service start when it went through.
UINT InstallDriverPackage(const wchar_t* infPath, const wchar_t* hardwareId)
{
    const UINT result = InstallHinfSection(infPath, kDefaultInstallSection, kDefaultInstallMode);
    // The start has to wait for the install, because the INF's services section is what registers
    // the service.
    if (result == kDriverDone || result == kDriverDoneRestart)
        StartDriverService(hardwareId);
    return result;
}

}  // namespace

void StartDriverService(const wchar_t* hardwareId)
{
    const std::wstring name = keltinst::core::ServiceNameFromHardwareId(hardwareId != nullptr ? hardwareId : L"");
    // Declared before the service handle, so it is released after it; both stay open until the
    // start request has been made.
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
    return installer::RunDriverCustomAction(session, {L"MsiInstall", L"install success", L"install failed"},
                                            installer::InstallDriverPackage);
}

extern "C" UINT __stdcall InstallFunc(const wchar_t* infPath, const wchar_t* hardwareId)
{
    return installer::RunDriverHostEntry({L"Install", L"install success", L"install failed"}, infPath, hardwareId,
                                         installer::InstallDriverPackage);
}
