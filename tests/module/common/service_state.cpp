/*
 * Queries a service by name, polls it until it reaches a wanted state, and stops and deletes it
 * when its cleanup object goes. Every function opens its own manager and service handles, so
 * nothing is shared between calls but the name.
 */
#include "common/service_state.h"

#include "frame/handles.h"

namespace kelttest {

ServiceCleanup::~ServiceCleanup()
{
    const installer::UniqueScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager)
        return;
    const installer::UniqueScHandle service(OpenServiceW(manager.get(), name_.c_str(), SERVICE_ALL_ACCESS));
    if (service) {
        SERVICE_STATUS status{};
        // The result is ignored: a service that is already stopped refuses the control, and the
        // wait below then returns at its first query.
        ControlService(service.get(), SERVICE_CONTROL_STOP, &status);
        // Windows only marks a running service for deletion, so the stop has to finish first for
        // the name to become free.
        WaitForServiceState(name_, SERVICE_STOPPED);
        DeleteService(service.get());
    }
}

DWORD ServiceState(const std::wstring& name)
{
    const installer::UniqueScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager)
        return 0;
    const installer::UniqueScHandle service(OpenServiceW(manager.get(), name.c_str(), SERVICE_QUERY_STATUS));
    SERVICE_STATUS status{};
    // 0 is free to mean failure because the SERVICE_ states start at 1.
    if (!service || !QueryServiceStatus(service.get(), &status))
        return 0;
    return status.dwCurrentState;
}

std::string DescribeServiceState(const std::wstring& name)
{
    const installer::UniqueScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager)
        return "OpenSCManagerW: " + std::to_string(GetLastError());
    const installer::UniqueScHandle service(OpenServiceW(manager.get(), name.c_str(), SERVICE_QUERY_STATUS));
    if (!service)
        return "OpenServiceW: " + std::to_string(GetLastError());
    SERVICE_STATUS status{};
    if (!QueryServiceStatus(service.get(), &status))
        return "QueryServiceStatus: " + std::to_string(GetLastError());
    return "state " + std::to_string(status.dwCurrentState);
}

DWORD WaitForServiceState(const std::wstring& name, DWORD state)
{
    DWORD current = ServiceState(name);
    // 200 rounds of 50 ms make the ten seconds; a state of 0 ends the wait at once, as for a
    // service that does not exist.
    for (int i = 0; i < 200 && current != state && current != 0; ++i) {
        Sleep(50);
        current = ServiceState(name);
    }
    return current;
}

}  // namespace kelttest
