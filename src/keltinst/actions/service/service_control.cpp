#include "actions/service/service_control.h"

#include "core/service_control.h"
#include "frame/custom_action.h"
#include "frame/buffers.h"
#include "frame/handles.h"
#include "frame/installer_log.h"
#include "frame/properties.h"

namespace installer {

namespace {

UniqueScHandle OpenServiceManager()
{
    return UniqueScHandle(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
}

}  // namespace

int ServiceExists(const wchar_t* name)
{
    if (name == nullptr)
        return 0;
    const UniqueScHandle manager = OpenServiceManager();
    if (!manager)
        return 0;
    const UniqueScHandle service(OpenServiceW(manager.get(), name, SERVICE_QUERY_CONFIG));
    return service ? 1 : 0;
}

int StopAndDeleteService(const wchar_t* name)
{
    if (name == nullptr)
        return 0;

    // Only a service the manager does not know, or a name it refuses, is absent.
    // A manager or service that cannot be opened otherwise (denied access) may
    // still be there: that is a failure, never "nothing to remove".
    const UniqueScHandle manager = OpenServiceManager();
    if (!manager) {
        WriteInstallerLog(L"service manager konnte nicht geoeffnet werden");
        return 0;
    }
    {
        const UniqueScHandle existing(OpenServiceW(manager.get(), name, SERVICE_QUERY_CONFIG));
        if (!existing) {
            if (keltinst::core::IsAbsentServiceError(GetLastError()))
                return 1;  // nothing there to remove
            WriteInstallerLog(L"service konnte nicht geoeffnet werden");
            return 0;
        }
    }

    const UniqueScHandle service(OpenServiceW(manager.get(), name, SERVICE_STOP | DELETE));
    if (!service) {
        WriteInstallerLog(L"service konnte nicht geoeffnet werden");
        return 0;
    }

    // The stop is only a request: a service that does not stop at once is still
    // marked for deletion, and the service manager removes it once it has stopped
    // and the last handle to it is closed.
    SERVICE_STATUS status{};
    if (!ControlService(service.get(), SERVICE_CONTROL_STOP, &status) &&
        !keltinst::core::IsAcceptedStopFailure(GetLastError(), status.dwCurrentState))
        WriteInstallerLog(L"service konnte nicht gestoppt werden");

    if (!DeleteService(service.get())) {
        WriteInstallerLog(L"could not delete service");
        return 0;
    }
    return 1;
}

}  // namespace installer

extern "C" UINT __stdcall MsiDeregisterService(MSIHANDLE session)
{
    using namespace installer;
    ActionFrame frame = StartEndFrame(L"MsiDeregisterService", ERROR_SUCCESS);
    frame.endFormat = L"### %ls END %ls ###";
    frame.failure.endDetail = L"FALSE";
    return RunCustomAction(session, frame, [&] {
        // Freed with the body, before the END line: that line needs only the outcome.
        const WideBuffer name = AllocateWideBuffer(kStandardBufferChars);
        const bool removed = name && GetCustomActionArguments(session, name.get(), kStandardBufferChars, nullptr, 0) &&
                             StopAndDeleteService(name.get()) != 0;
        // The action never fails the installation: the end line tells the outcome.
        return ActionOutcome{ERROR_SUCCESS, true, removed ? L"TRUE" : L"FALSE"};
    });
}
