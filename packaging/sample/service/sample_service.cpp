// The sample product's service, "VorlixSample". The package registers it through
// keltinst.dll's MsiAddService ("/Service") and removes it through MsiRemoveService
// ("/UnregServer"); the service manager starts it without arguments.
//   /Service       registers the service (demand start) for this executable; a
//                  service that is there already is pointed at this executable,
//                  so an upgrade that moves the program keeps it working
//   /UnregServer   stops the service and deletes it, waiting up to 20 seconds
//                  for each; a service that is not there counts as removed
// Both exit 0 on success and 1 on failure: the exit code is all the custom
// action looks at. It needs nothing but the Windows headers:
//   x86_64-w64-mingw32-g++ -std=c++20 -O2 -municode -static -o VorlixSampleService.exe sample_service.cpp
#include <windows.h>

#include <cwchar>

namespace {

// Owns a handle of the service manager, or of an event.
template <typename Handle, BOOL(WINAPI* Close)(Handle)>
class Owned {
public:
    explicit Owned(Handle value = nullptr) noexcept : value_(value) {}
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() { reset(); }
    void reset(Handle value = nullptr) noexcept
    {
        if (value_ != nullptr)
            Close(value_);
        value_ = value;
    }
    Handle get() const noexcept { return value_; }
    explicit operator bool() const noexcept { return value_ != nullptr; }

private:
    Handle value_;
};

using ScHandle = Owned<SC_HANDLE, CloseServiceHandle>;
using KernelHandle = Owned<HANDLE, CloseHandle>;

constexpr wchar_t kServiceName[] = L"VorlixSample";
constexpr wchar_t kDisplayName[] = L"Halvern Vorlix Sample Service";
constexpr DWORD kStopWaitMs = 20000;

SERVICE_STATUS_HANDLE statusHandle = nullptr;
HANDLE stopEvent = nullptr;

// The quoted path of this executable, as the service manager starts it.
bool QuotedModulePath(wchar_t* out, DWORD capacity)
{
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH || length + 3 > capacity)
        return false;
    out[0] = L'"';
    wmemcpy(out + 1, path, length);
    out[length + 1] = L'"';
    out[length + 2] = L'\0';
    return true;
}

int Register()
{
    wchar_t binary[MAX_PATH + 3] = {};
    if (!QuotedModulePath(binary, MAX_PATH + 3))
        return 1;
    const ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager)
        return 1;
    ScHandle service(CreateServiceW(manager.get(), kServiceName, kDisplayName, SERVICE_ALL_ACCESS,
                                                     SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                                                     SERVICE_ERROR_NORMAL, binary, nullptr, nullptr, nullptr,
                                                     nullptr, nullptr));
    if (service)
        return 0;
    if (GetLastError() != ERROR_SERVICE_EXISTS)
        return 1;
    service.reset(OpenServiceW(manager.get(), kServiceName, SERVICE_CHANGE_CONFIG));
    if (!service)
        return 1;
    return ChangeServiceConfigW(service.get(), SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, binary,
                                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)
               ? 0
               : 1;
}

// Asks the service to stop and waits until it has, or until the wait is over.
void StopAndWait(SC_HANDLE service)
{
    SERVICE_STATUS status{};
    if (!ControlService(service, SERVICE_CONTROL_STOP, &status))
        return;
    for (DWORD waited = 0; status.dwCurrentState != SERVICE_STOPPED && waited < kStopWaitMs; waited += 100) {
        Sleep(100);
        if (!QueryServiceStatus(service, &status))
            return;
    }
}

// The service manager removes a deleted service once its process has ended and
// the last handle is closed; until then the name cannot be registered again (a
// rollback that registers it right after its removal would fail).
void WaitUntilGone(SC_HANDLE manager)
{
    for (DWORD waited = 0; waited < kStopWaitMs; waited += 100) {
        const ScHandle service(OpenServiceW(manager, kServiceName, SERVICE_QUERY_STATUS));
        if (!service && GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST)
            return;
        Sleep(100);
    }
}

int Unregister()
{
    const ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager)
        return 1;
    ScHandle service(
        OpenServiceW(manager.get(), kServiceName, SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE));
    if (!service)
        return GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST ? 0 : 1;
    StopAndWait(service.get());
    if (!DeleteService(service.get()) && GetLastError() != ERROR_SERVICE_MARKED_FOR_DELETE)
        return 1;
    service.reset();
    WaitUntilGone(manager.get());
    return 0;
}

void ReportStatus(DWORD state, DWORD acceptedControls)
{
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted = acceptedControls;
    SetServiceStatus(statusHandle, &status);
}

DWORD WINAPI ControlHandler(DWORD control, DWORD, LPVOID, LPVOID)
{
    switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
        ReportStatus(SERVICE_STOP_PENDING, 0);
        SetEvent(stopEvent);
        return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
        return NO_ERROR;
    default:
        return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

void WINAPI ServiceMain(DWORD, LPWSTR*)
{
    statusHandle = RegisterServiceCtrlHandlerExW(kServiceName, ControlHandler, nullptr);
    if (statusHandle == nullptr)
        return;
    const KernelHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event) {
        ReportStatus(SERVICE_STOPPED, 0);
        return;
    }
    stopEvent = event.get();
    ReportStatus(SERVICE_RUNNING, SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN);
    WaitForSingleObject(stopEvent, INFINITE);
    ReportStatus(SERVICE_STOPPED, 0);
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc == 2 && _wcsicmp(argv[1], L"/Service") == 0)
        return Register();
    if (argc == 2 && _wcsicmp(argv[1], L"/UnregServer") == 0)
        return Unregister();
    if (argc != 1)
        return 87;  // ERROR_INVALID_PARAMETER: an unknown switch changes nothing
    wchar_t name[] = L"VorlixSample";
    SERVICE_TABLE_ENTRYW table[] = {
        {name, ServiceMain},
        {nullptr, nullptr},
    };
    return StartServiceCtrlDispatcherW(table) ? 0 : 1;
}
