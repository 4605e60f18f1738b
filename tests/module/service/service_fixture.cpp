/*
 * Runs a private copy of the test service executable under a name that no other copy shares. That
 * one name serves as the service name, the base name of the executable and of its side files, and
 * the key by which running processes are found. A test constructs the object, registers the
 * service, starts it, and reads back its state or the runs it recorded. The destructor undoes this
 * in a fixed order, because the manager keeps a service while handles to it are open and the file
 * cannot go while a process runs from it.
 */
#include "service_fixture.h"

#include "common/service_state.h"
#include "common/test_handles.h"

#include "common/installer_session.h"
#include "common/log_lines.h"
#include "common/test_files.h"

#include <tlhelp32.h>

#include <cwctype>

namespace kelttest {

namespace {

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
    // The process id separates runs going on at once, the tick count a later process that got the
    // same id, and the counter two calls within one tick.
    _snwprintf_s(name, 64, _TRUNCATE, L"keltsvc_%lu_%lu_%u", GetCurrentProcessId(), GetTickCount(), ++counter);
    return name;
}

TestService::TestService(const std::wstring& folder, const std::wstring& mode)
    : name_(UniqueServiceName()), path_(folder + L"\\" + name_ + L".exe")
{
    // TRUE makes the copy fail rather than overwrite a file. The constructor only records the
    // result, so a test has to check Copied().
    copied_ = CopyFileW(SourceExecutable().c_str(), path_.c_str(), TRUE) != FALSE;
    SetMode(mode);
}

TestService::~TestService()
{
    {
        // The inner scope closes both handles before the wait below: a deleted service stays known
        // to the manager until its last handle is closed.
        const installer::UniqueScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
        if (manager) {
            const installer::UniqueScHandle service(OpenServiceW(manager.get(), name_.c_str(), SERVICE_ALL_ACCESS));
            if (service) {
                SERVICE_STATUS status{};
                // The result is ignored, since a service may be stopped already or refuse the
                // control; EndProcesses deals with what still runs.
                ControlService(service.get(), SERVICE_CONTROL_STOP, &status);
                DeleteService(service.get());
            }
        }
    }
    // Must come before the wait, or the handle kept by MarkForDeletionAndHold would hold the
    // service for the full ten seconds.
    heldService_.reset();
    EndProcesses();
    WaitUntilGone(10000);
    // The runs and mode files go with the temporary folder.
    for (int attempt = 0; attempt < 50 && FileExists(path_) && !DeleteFileW(path_.c_str()); ++attempt)
        Sleep(100);
}

void TestService::SetMode(const std::wstring& mode)
{
    // Cutting four characters drops ".exe", so x.exe gets x.mode beside it. Runs() derives its
    // file name the same way.
    WriteFileBytes(path_.substr(0, path_.size() - 4) + L".mode", Narrow(mode));
}

bool TestService::Register()
{
    const installer::UniqueScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager)
        return false;
    // The quotes keep a folder with blanks in its name from being split into program and
    // arguments.
    const std::wstring binary = L"\"" + path_ + L"\"";
    const installer::UniqueScHandle service(CreateServiceW(manager.get(), name_.c_str(), name_.c_str(), SERVICE_ALL_ACCESS,
                                          SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                          binary.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
    return static_cast<bool>(service);
}

testing::AssertionResult TestService::Start()
{
    const installer::UniqueScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager)
        return testing::AssertionFailure() << "OpenSCManagerW: " << GetLastError();
    const installer::UniqueScHandle service(OpenServiceW(manager.get(), name_.c_str(), SERVICE_ALL_ACCESS));
    if (!service)
        return testing::AssertionFailure() << "OpenServiceW: " << GetLastError();
    if (!StartServiceW(service.get(), 0, nullptr))
        return testing::AssertionFailure() << "StartServiceW: " << GetLastError() << ", runs "
                                           << Describe(Runs());
    // The manager answers the start at the service's first status report: under
    // load the report of SERVICE_RUNNING may follow some time later.
    for (int attempt = 0; attempt < 600; ++attempt) {
        if (State() == SERVICE_RUNNING)
            return testing::AssertionSuccess();
        Sleep(50);
    }
    return testing::AssertionFailure() << "not running 30 s after the start: " << DescribeServiceState(name_);
}

bool TestService::SendStop()
{
    const installer::UniqueScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    const installer::UniqueScHandle service(manager ? OpenServiceW(manager.get(), name_.c_str(), SERVICE_STOP)
                                                     : nullptr);
    SERVICE_STATUS status{};
    return service && ControlService(service.get(), SERVICE_CONTROL_STOP, &status);
}

bool TestService::MarkForDeletionAndHold()
{
    const installer::UniqueScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager)
        return false;
    // DeleteService only marks the service; the handle in the member outlives this call and keeps
    // it in that state.
    heldService_.reset(OpenServiceW(manager.get(), name_.c_str(), SERVICE_ALL_ACCESS));
    return heldService_ && DeleteService(heldService_.get());
}

bool TestService::Exists() const
{
    const installer::UniqueScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    const installer::UniqueScHandle service(manager ? OpenServiceW(manager.get(), name_.c_str(), SERVICE_QUERY_STATUS)
                               : nullptr);
    return static_cast<bool>(service);
}

DWORD TestService::State() const
{
    return ServiceState(name_);
}

bool TestService::WaitUntilGone(DWORD milliseconds) const
{
    // The query comes before the limit check, so 0 still asks once. A limit of 120 asks at 0, 50,
    // 100 and 150 ms of sleep, then gives up.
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
    // An entry is added only at its newline, so a last line still being written is left out.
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
    const UniqueFile snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot)
        return;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the size is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
        std::wstring file = entry.szExeFile;
        // Without a backslash the search gives npos, and npos + 1 is 0, so the whole name is kept.
        file = Lower(file.substr(file.find_last_of(L'\\') + 1));
        if (file != image)
            continue;
        if (const installer::UniqueKernelHandle process{
                OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, entry.th32ProcessID)}) {
            TerminateProcess(process.get(), 9);
            // TerminateProcess returns before the process is gone; the wait, which needs
            // SYNCHRONIZE, lets the executable be deleted afterwards.
            WaitForSingleObject(process.get(), 5000);
        }
    }
}

}  // namespace kelttest
