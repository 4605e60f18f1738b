// Wine running as root grants every access, so a caller without rights cannot be
// made there. This executable (not the DLL) routes OpenSCManagerW and OpenServiceW
// through the stand-ins below: each passes the call on unless a test has asked
// for it to be refused with ERROR_ACCESS_DENIED.
#include "access_denial.h"

#include <atomic>

namespace {

std::atomic<bool> denyManager{false};
std::atomic<bool> denyService{false};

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

decltype(&OpenSCManagerW) __wrap___imp_OpenSCManagerW = DeniableOpenSCManager;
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
