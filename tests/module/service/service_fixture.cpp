#include "service_fixture.h"

#include "common/installer_session.h"
#include "common/log_lines.h"
#include "common/test_files.h"

#include <tlhelp32.h>

#include <cwctype>

namespace kelttest {

namespace {

struct ScHandle {
    SC_HANDLE handle;
    explicit ScHandle(SC_HANDLE value) : handle(value) {}
    ScHandle(const ScHandle&) = delete;
    ScHandle& operator=(const ScHandle&) = delete;
    ~ScHandle()
    {
        if (handle != nullptr)
            CloseServiceHandle(handle);
    }
};

std::wstring Lower(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

std::wstring SourceExecutable()
{
    return EnvironmentPath(L"KELT_BIN") + L"\\kelt_test_service.exe";
}

}  // namespace

std::wstring UniqueServiceName()
{
    static unsigned counter = 0;
    wchar_t name[64];
    _snwprintf_s(name, 64, _TRUNCATE, L"keltsvc_%lu_%lu_%u", GetCurrentProcessId(), GetTickCount(), ++counter);
    return name;
}

TestService::TestService(const std::wstring& folder, const std::wstring& mode)
    : name_(UniqueServiceName()), path_(folder + L"\\" + name_ + L".exe")
{
    copied_ = CopyFileW(SourceExecutable().c_str(), path_.c_str(), TRUE) != FALSE;
    SetMode(mode);
}

TestService::~TestService()
{
    {
        const ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
        if (manager.handle != nullptr) {
            const ScHandle service(OpenServiceW(manager.handle, name_.c_str(), SERVICE_ALL_ACCESS));
            if (service.handle != nullptr) {
                SERVICE_STATUS status{};
                ControlService(service.handle, SERVICE_CONTROL_STOP, &status);
                DeleteService(service.handle);
            }
        }
    }
    if (heldService_ != nullptr)
        CloseServiceHandle(heldService_);
    EndProcesses();
    WaitUntilGone(10000);
    // The runs and mode files go with the temporary folder.
    for (int attempt = 0; attempt < 50 && FileExists(path_) && !DeleteFileW(path_.c_str()); ++attempt)
        Sleep(100);
}

void TestService::SetMode(const std::wstring& mode)
{
    WriteFileBytes(path_.substr(0, path_.size() - 4) + L".mode", Narrow(mode));
}

bool TestService::Register()
{
    const ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (manager.handle == nullptr)
        return false;
    const std::wstring binary = L"\"" + path_ + L"\"";
    const ScHandle service(CreateServiceW(manager.handle, name_.c_str(), name_.c_str(), SERVICE_ALL_ACCESS,
                                          SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                          binary.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
    return service.handle != nullptr;
}

bool TestService::Start()
{
    const ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    const ScHandle service(manager.handle != nullptr ? OpenServiceW(manager.handle, name_.c_str(), SERVICE_ALL_ACCESS)
                                                     : nullptr);
    if (service.handle == nullptr || !StartServiceW(service.handle, 0, nullptr))
        return false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (State() == SERVICE_RUNNING)
            return true;
        Sleep(50);
    }
    return false;
}

bool TestService::SendStop()
{
    const ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    const ScHandle service(manager.handle != nullptr ? OpenServiceW(manager.handle, name_.c_str(), SERVICE_STOP)
                                                     : nullptr);
    SERVICE_STATUS status{};
    return service.handle != nullptr && ControlService(service.handle, SERVICE_CONTROL_STOP, &status);
}

bool TestService::MarkForDeletionAndHold()
{
    const ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (manager.handle == nullptr)
        return false;
    heldService_ = OpenServiceW(manager.handle, name_.c_str(), SERVICE_ALL_ACCESS);
    return heldService_ != nullptr && DeleteService(heldService_);
}

bool TestService::Exists() const
{
    const ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    const ScHandle service(manager.handle != nullptr
                               ? OpenServiceW(manager.handle, name_.c_str(), SERVICE_QUERY_STATUS)
                               : nullptr);
    return service.handle != nullptr;
}

DWORD TestService::State() const
{
    const ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    const ScHandle service(manager.handle != nullptr
                               ? OpenServiceW(manager.handle, name_.c_str(), SERVICE_QUERY_STATUS)
                               : nullptr);
    SERVICE_STATUS status{};
    if (service.handle == nullptr || !QueryServiceStatus(service.handle, &status))
        return 0;
    return status.dwCurrentState;
}

bool TestService::WaitUntilGone(DWORD milliseconds) const
{
    for (DWORD waited = 0;; waited += 50) {
        if (!Exists())
            return true;
        if (waited >= milliseconds)
            return false;
        Sleep(50);
    }
}

std::vector<std::wstring> TestService::Runs() const
{
    std::vector<std::wstring> runs;
    std::wstring line;
    for (unsigned char c : ReadFileBytes(path_.substr(0, path_.size() - 4) + L".runs")) {
        if (c == '\n') {
            runs.push_back(line);
            line.clear();
        } else if (c != '\r') {
            line += static_cast<wchar_t>(c);
        }
    }
    return runs;
}

void TestService::EndProcesses() const
{
    const std::wstring image = Lower(name_ + L".exe");
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        std::wstring file = entry.szExeFile;
        file = Lower(file.substr(file.find_last_of(L'\\') + 1));
        if (file != image)
            continue;
        if (const HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, entry.th32ProcessID)) {
            TerminateProcess(process, 9);
            WaitForSingleObject(process, 5000);
            CloseHandle(process);
        }
    }
    CloseHandle(snapshot);
}

}  // namespace kelttest
