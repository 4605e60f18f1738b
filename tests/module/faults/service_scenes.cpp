#include "faults/service_scenes.h"

#include "common/service_state.h"
#include "frame/handles.h"

#include <windows.h>

namespace keltfaults {

void RemoveService(const std::wstring& name)
{
    { kelttest::ServiceCleanup cleanup(name); }
    const installer::UniqueScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    for (int i = 0; manager && i < 200; ++i) {
        const installer::UniqueScHandle service(OpenServiceW(manager.get(), name.c_str(), SERVICE_QUERY_STATUS));
        if (!service)
            return;
        Sleep(50);
    }
}

std::string ServiceText(const std::wstring& name)
{
    const installer::UniqueScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager)
        return "service manager: " + std::to_string(GetLastError());
    const installer::UniqueScHandle service(OpenServiceW(manager.get(), name.c_str(), SERVICE_QUERY_CONFIG));
    return service ? "registered" : kAbsent;
}

}  // namespace keltfaults
