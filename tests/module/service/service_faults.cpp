// Failures that Wine cannot be brought to give. Running as root it grants every
// access, so a caller without rights cannot be made there; and the exit code of a
// process that has ended can always be read. This executable (not the DLL) routes
// OpenSCManagerW, OpenServiceW and GetExitCodeProcess through the stand-ins below:
// each passes the call on unless a test has asked for it to fail.
#include "service_faults.h"

#include <atomic>

namespace {

std::atomic<bool> denyManager{false};
std::atomic<bool> denyService{false};
std::atomic<bool> failExitCode{false};

}  // namespace

extern "C" {

extern decltype(&OpenSCManagerW) __real___imp_OpenSCManagerW;
extern decltype(&OpenServiceW) __real___imp_OpenServiceW;

static SC_HANDLE WINAPI DeniableOpenSCManager(LPCWSTR machine, LPCWSTR database, DWORD access)
{
    if (denyManager) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return __real___imp_OpenSCManagerW(machine, database, access);
}

static SC_HANDLE WINAPI DeniableOpenService(SC_HANDLE manager, LPCWSTR name, DWORD access)
{
    if (denyService) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return __real___imp_OpenServiceW(manager, name, access);
}

extern decltype(&GetExitCodeProcess) __real___imp_GetExitCodeProcess;

static BOOL WINAPI FailableGetExitCodeProcess(HANDLE process, LPDWORD exitCode)
{
    if (failExitCode) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return __real___imp_GetExitCodeProcess(process, exitCode);
}

decltype(&OpenSCManagerW) __wrap___imp_OpenSCManagerW = DeniableOpenSCManager;
decltype(&GetExitCodeProcess) __wrap___imp_GetExitCodeProcess = FailableGetExitCodeProcess;
decltype(&OpenServiceW) __wrap___imp_OpenServiceW = DeniableOpenService;

}  // extern "C"

namespace kelttest {

AccessDenial::AccessDenial(Target target) : target_(target)
{
    (target_ == Target::ServiceManager ? denyManager : denyService) = true;
}

AccessDenial::~AccessDenial()
{
    (target_ == Target::ServiceManager ? denyManager : denyService) = false;
}

}  // namespace kelttest

namespace kelttest {

UnreadableExitCode::UnreadableExitCode()
{
    failExitCode = true;
}

UnreadableExitCode::~UnreadableExitCode()
{
    failExitCode = false;
}

}  // namespace kelttest
