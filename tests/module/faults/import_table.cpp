// Every function keltinst.dll imports, built by the toolchain of either
// supported release, in one place: its family (how it fails on
// Windows), the error its failure carries, and what it gives or takes for the
// pairing of resources. A function the table does not name stops the injector,
// and the faults.imports test compares the table with the DLL's import table as
// objdump prints it, both ways.
#include "faults/thunks.h"

#include <windows.h>
#include <msi.h>
#include <msiquery.h>
#include <objbase.h>
#include <oleauto.h>
#include <psapi.h>
#include <setupapi.h>
#include <cfgmgr32.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <wininet.h>

#include <io.h>
#include <share.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace keltfaults {

namespace {

using detail::MakeEntry;

// A function that fails; the rest of the arguments are its Pairing.
#define KELT_FAILS(function, family, error, ...)                                                              \
    [] {                                                                                                      \
        struct Tag;                                                                                           \
        return MakeEntry<Tag, decltype(&::function)>(#function, Family::family, error, Pairing{__VA_ARGS__}, \
                                                     false, nullptr);                                         \
    }()

// A function that fails, but that only the restart of an INF section calls: a
// test never takes that path (it would restart the prefix or wait for a
// person), so no export's path fails it.
#define KELT_FAILS_ON_RESTART(function, family, error, ...)                                                   \
    [] {                                                                                                      \
        struct Tag;                                                                                           \
        return MakeEntry<Tag, decltype(&::function)>(#function, Family::family, error, Pairing{__VA_ARGS__}, \
                                                     false, kRestartPath);                                    \
    }()

// A release: made for real, then reported as failed, so that a failure leaves
// nothing open that the test process would then hold.
#define KELT_RELEASE_FAILS(function, family, error, kind, argument)                                         \
    [] {                                                                                                     \
        struct Tag;                                                                                          \
        return MakeEntry<Tag, decltype(&::function)>(#function, Family::family, error,                      \
                                                     Pairing{Kind::kind, Role::Release, argument}, true,    \
                                                     nullptr);                                               \
    }()

// Counted, never failed.
#define KELT_COUNTS(function, why, ...)                                                                     \
    [] {                                                                                                     \
        struct Tag;                                                                                          \
        return MakeEntry<Tag, decltype(&::function)>(#function, Family::CannotFail, 0, Pairing{__VA_ARGS__}, \
                                                     false, why);                                            \
    }()

// Counted, never failed; for a name that C++ overloads, the C function's type.
#define KELT_COUNTS_AS(function, type, why)                                                           \
    [] {                                                                                              \
        struct Tag;                                                                                   \
        return MakeEntry<Tag, type>(#function, Family::CannotFail, 0, Pairing{}, false, why);         \
    }()

// Not redirected at all.
#define KELT_RUNTIME(function, why) \
    ImportEntry { #function, Family::Runtime, 0, Pairing{}, false, nullptr, nullptr, why }

constexpr const char* kRestartPath = "only on the restart path, which no test takes";
constexpr const char* kNoFailure = "has no failure return";
constexpr const char* kContract = "fails only for arguments that break its contract, which its callers size";
constexpr const char* kVoidRelease = "a release without a result";
constexpr const char* kLockCall = "cannot fail since Windows Vista; paired for the lock check";
constexpr const char* kStartup = "start-up, thread and exit support of the linked C runtime and winpthreads";
constexpr const char* kUnwind = "exception dispatch and unwinding of the linked runtime: a thunk would change "
                                "the frames they inspect";
constexpr const char* kDiagnostics = "the linked runtime's own messages before it aborts";
constexpr const char* kRuntimeState = "the linked runtime's one-time set-up of a thread's exception state; the "
                                      "module allocates through malloc";
constexpr const char* kRuntimeHelper = "used by the linked C++ runtime (locale, strings, random device), not by "
                                       "the module's code";

constexpr std::intptr_t kHresultOutOfMemory = static_cast<std::intptr_t>(static_cast<HRESULT>(0x8007000EL));
constexpr std::intptr_t kHresultClassNotRegistered = static_cast<std::intptr_t>(static_cast<HRESULT>(0x80040154L));
constexpr std::intptr_t kHresultNoInterface = static_cast<std::intptr_t>(static_cast<HRESULT>(0x80004002L));

std::vector<ImportEntry> MakeTable()
{
    return {
        // ADVAPI32: tokens, services, registry.
        KELT_FAILS_ON_RESTART(AdjustTokenPrivileges, BoolLastError, ERROR_ACCESS_DENIED),
        KELT_RELEASE_FAILS(CloseServiceHandle, BoolLastError, ERROR_INVALID_HANDLE, ServiceHandle, 0),
        KELT_FAILS(ControlService, BoolLastError, ERROR_SERVICE_CANNOT_ACCEPT_CTRL),
        KELT_RUNTIME(CryptAcquireContextA, kRuntimeHelper),
        KELT_RUNTIME(CryptGenRandom, kRuntimeHelper),
        KELT_RUNTIME(CryptReleaseContext, kRuntimeHelper),
        KELT_FAILS(DeleteService, BoolLastError, ERROR_ACCESS_DENIED),
        KELT_FAILS_ON_RESTART(LookupPrivilegeValueW, BoolLastError, ERROR_NO_SUCH_PRIVILEGE),
        KELT_FAILS_ON_RESTART(OpenProcessToken, BoolLastError, ERROR_ACCESS_DENIED, Kind::KernelHandle, Role::Acquire, 2),
        KELT_FAILS(OpenSCManagerW, NullLastError, ERROR_ACCESS_DENIED, Kind::ServiceHandle, Role::Acquire),
        KELT_FAILS(OpenServiceW, NullLastError, ERROR_ACCESS_DENIED, Kind::ServiceHandle, Role::Acquire),
        KELT_RELEASE_FAILS(RegCloseKey, ReturnsCode, ERROR_INVALID_HANDLE, RegistryKey, 0),
        KELT_FAILS(RegCreateKeyW, ReturnsCode, ERROR_ACCESS_DENIED, Kind::RegistryKey, Role::Acquire, 2),
        KELT_FAILS(RegDeleteValueW, ReturnsCode, ERROR_ACCESS_DENIED),
        KELT_FAILS(RegOpenKeyExW, ReturnsCode, ERROR_ACCESS_DENIED, Kind::RegistryKey, Role::Acquire, 4),
        KELT_FAILS(RegOpenKeyW, ReturnsCode, ERROR_ACCESS_DENIED, Kind::RegistryKey, Role::Acquire, 2),
        KELT_FAILS(RegQueryValueExW, ReturnsCode, ERROR_ACCESS_DENIED),
        KELT_FAILS(RegSetValueExW, ReturnsCode, ERROR_ACCESS_DENIED),
        KELT_FAILS(StartServiceW, BoolLastError, ERROR_SERVICE_REQUEST_TIMEOUT),

        // KERNEL32.
        KELT_COUNTS(AcquireSRWLockExclusive, kLockCall, Kind::SrwLock, Role::Acquire, 0),
        KELT_RUNTIME(AddVectoredExceptionHandler, kUnwind),
        KELT_RELEASE_FAILS(CloseHandle, BoolLastError, ERROR_INVALID_HANDLE, KernelHandle, 0),
        KELT_RUNTIME(CreateEventA, kStartup),
        KELT_FAILS(CreateProcessW, BoolLastError, ERROR_FILE_NOT_FOUND, Kind::KernelHandle, Role::Acquire2, 9),
        KELT_RUNTIME(CreateSemaphoreA, kStartup),
        KELT_COUNTS(DeleteCriticalSection, kNoFailure),
        KELT_FAILS(DeleteFileW, BoolLastError, ERROR_ACCESS_DENIED),
        KELT_RUNTIME(DuplicateHandle, kStartup),
        KELT_COUNTS(EnterCriticalSection, kLockCall, Kind::CriticalSection, Role::Acquire, 0),
        KELT_FAILS(ExpandEnvironmentStringsW, ZeroLastError, ERROR_NOT_ENOUGH_MEMORY),
        KELT_COUNTS(GetCurrentProcess, kNoFailure),
        KELT_RUNTIME(GetCurrentProcessId, kStartup),
        KELT_RUNTIME(GetCurrentThread, kStartup),
        KELT_RUNTIME(FormatMessageA, kDiagnostics),
        KELT_RUNTIME(GetModuleHandleA, kStartup),
        KELT_COUNTS(GetCurrentThreadId, kNoFailure),
        KELT_FAILS(GetEnvironmentVariableW, ZeroLastError, ERROR_ENVVAR_NOT_FOUND),
        KELT_FAILS(GetExitCodeProcess, BoolLastError, ERROR_INVALID_HANDLE),
        KELT_FAILS(GetFileAttributesW, AllOnesLastError, ERROR_ACCESS_DENIED),
        KELT_FAILS(GetFullPathNameW, ZeroLastError, ERROR_FILENAME_EXCED_RANGE),
        KELT_RUNTIME(GetHandleInformation, kStartup),
        KELT_COUNTS(GetLastError, kNoFailure),
        KELT_COUNTS(GetLocalTime, kNoFailure),
        KELT_FAILS(GetModuleHandleW, NullLastError, ERROR_MOD_NOT_FOUND),
        KELT_FAILS(GetProcAddress, NullLastError, ERROR_PROC_NOT_FOUND),
        KELT_RUNTIME(GetProcessAffinityMask, kStartup),
        KELT_COUNTS(GetSystemInfo, kNoFailure),
        KELT_RUNTIME(GetSystemTimeAsFileTime, kStartup),
        KELT_RUNTIME(GetThreadContext, kStartup),
        KELT_RUNTIME(GetThreadPriority, kStartup),
        KELT_RUNTIME(GetTickCount64, kStartup),
        KELT_RUNTIME(GetTickCount, kStartup),
        KELT_COUNTS(GetVersion, kNoFailure),
        KELT_FAILS(GetVersionExW, BoolLastError, ERROR_INSUFFICIENT_BUFFER),
        KELT_FAILS(GlobalMemoryStatusEx, BoolLastError, ERROR_INVALID_PARAMETER),
        KELT_COUNTS(InitializeCriticalSection, kLockCall),
        KELT_RUNTIME(IsDBCSLeadByteEx, kRuntimeHelper),
        KELT_RUNTIME(IsDebuggerPresent, kStartup),
        KELT_FAILS(K32GetModuleFileNameExW, ZeroLastError, ERROR_ACCESS_DENIED),
        KELT_COUNTS(LeaveCriticalSection, kLockCall, Kind::CriticalSection, Role::Release, 0),
        KELT_RUNTIME(LoadLibraryW, kStartup),
        KELT_RUNTIME(LocalFree, kDiagnostics),
        KELT_RUNTIME(MultiByteToWideChar, kRuntimeHelper),
        KELT_RUNTIME(OpenProcess, kStartup),
        KELT_RUNTIME(OutputDebugStringA, kDiagnostics),
        KELT_RUNTIME(QueryPerformanceCounter, kStartup),
        KELT_RUNTIME(QueryPerformanceFrequency, kStartup),
        KELT_RUNTIME(RaiseException, kUnwind),
        KELT_COUNTS(ReleaseSRWLockExclusive, kLockCall, Kind::SrwLock, Role::Release, 0),
        KELT_RUNTIME(ReleaseSemaphore, kStartup),
        KELT_RUNTIME(RemoveVectoredExceptionHandler, kUnwind),
        KELT_RUNTIME(ResetEvent, kStartup),
        KELT_RUNTIME(ResumeThread, kStartup),
        KELT_RUNTIME(RtlCaptureContext, kUnwind),
        KELT_RUNTIME(RtlLookupFunctionEntry, kUnwind),
        KELT_RUNTIME(RtlUnwindEx, kUnwind),
        KELT_RUNTIME(RtlVirtualUnwind, kUnwind),
        KELT_RUNTIME(SetEvent, kStartup),
        KELT_COUNTS(SetLastError, kNoFailure),
        KELT_RUNTIME(SetProcessAffinityMask, kStartup),
        KELT_RUNTIME(SetThreadContext, kStartup),
        KELT_RUNTIME(SetThreadPriority, kStartup),
        KELT_RUNTIME(Sleep, kStartup),
        KELT_RUNTIME(SuspendThread, kStartup),
        KELT_RUNTIME(TlsAlloc, kStartup),
        KELT_RUNTIME(TlsGetValue, kStartup),
        KELT_RUNTIME(TlsSetValue, kStartup),
        KELT_RUNTIME(TryEnterCriticalSection, kStartup),
        KELT_RUNTIME(VirtualProtect, kStartup),
        KELT_RUNTIME(VirtualQuery, kStartup),
        KELT_RUNTIME(WaitForMultipleObjects, kStartup),
        KELT_FAILS(WaitForSingleObject, AllOnesLastError, ERROR_INVALID_HANDLE),
        KELT_RUNTIME(WideCharToMultiByte, kRuntimeHelper),
        KELT_RUNTIME(__C_specific_handler, kUnwind),
        KELT_COUNTS(lstrcpynW, kContract),

        // msi.dll.
        KELT_RELEASE_FAILS(MsiCloseHandle, ReturnsCode, ERROR_INVALID_HANDLE, InstallerHandle, 0),
        KELT_FAILS(MsiCreateRecord, NullResult, 0, Kind::InstallerHandle, Role::Acquire),
        KELT_FAILS(MsiGetPropertyW, ReturnsCode, ERROR_MORE_DATA),
        KELT_FAILS(MsiProcessMessage, MinusOneResult, 0),
        KELT_FAILS(MsiRecordSetStringW, ReturnsCode, ERROR_INVALID_HANDLE),
        KELT_FAILS(MsiSetPropertyW, ReturnsCode, ERROR_FUNCTION_FAILED),

        // msvcrt.dll.
        KELT_RUNTIME(___lc_codepage_func, kRuntimeHelper),
        KELT_RUNTIME(___mb_cur_max_func, kRuntimeHelper),
        KELT_RUNTIME(__doserrno, kStartup),
        KELT_RUNTIME(__iob_func, kDiagnostics),
        KELT_RUNTIME(_amsg_exit, kStartup),
        KELT_RUNTIME(_beginthreadex, kStartup),
        KELT_RELEASE_FAILS(_close, CrtMinusOne, EBADF, CrtDescriptor, 0),
        KELT_FAILS(_commit, CrtMinusOne, EBADF),
        KELT_FAILS(_dup, CrtMinusOne, EMFILE, Kind::CrtDescriptor, Role::Acquire),
        KELT_RUNTIME(_endthreadex, kStartup),
        KELT_RUNTIME(_errno, kStartup),
        KELT_RUNTIME(_exit, kStartup),
        KELT_FAILS(_filelengthi64, CrtMinusOne, EBADF),
        KELT_RUNTIME(_initterm, kStartup),
        KELT_RUNTIME(_lock, kStartup),
        KELT_RUNTIME(_open, kRuntimeHelper),
        KELT_RUNTIME(_read, kRuntimeHelper),
        KELT_RUNTIME(_setjmp, kUnwind),
        KELT_RUNTIME(_strdup, kRuntimeHelper),
        KELT_RUNTIME(_ultoa, kRuntimeHelper),
        KELT_RUNTIME(_unlock, kStartup),
        KELT_RUNTIME(_vscprintf, kDiagnostics),
        KELT_RUNTIME(_vsnprintf, kDiagnostics),
        KELT_COUNTS_AS(_vsnwprintf_s, int (*)(wchar_t*, std::size_t, std::size_t, const wchar_t*, va_list),
                       "its only failure is the truncation its callers ask for (_TRUNCATE)"),
        KELT_COUNTS(_wcsicmp, kNoFailure),
        KELT_FAILS(_wfopen, CrtNull, EACCES, Kind::CrtStream, Role::Acquire),
        KELT_FAILS(_wfsopen, CrtNull, EACCES, Kind::CrtStream, Role::Acquire),
        KELT_FAILS(_write, CrtMinusOne, ENOSPC),
        KELT_FAILS(_wsopen_s, CrtErrno, EACCES, Kind::CrtDescriptor, Role::Acquire, 0),
        KELT_RUNTIME(abort, kStartup),
        KELT_RUNTIME(calloc, kRuntimeState),
        KELT_RUNTIME(exit, kStartup),
        KELT_RELEASE_FAILS(fclose, CrtMinusOne, ENOSPC, CrtStream, 0),
        KELT_COUNTS(ferror, kNoFailure),
        KELT_RUNTIME(fprintf, kDiagnostics),
        KELT_RUNTIME(fputc, kDiagnostics),
        KELT_RUNTIME(fputs, kDiagnostics),
        KELT_FAILS(fread, CrtShortCount, EIO),
        KELT_COUNTS(free, kVoidRelease, Kind::Memory, Role::Release, 0),
        KELT_FAILS(fseek, CrtMinusOne, EINVAL),
        KELT_RUNTIME(fwrite, kDiagnostics),
        KELT_RUNTIME(getenv, kStartup),
        KELT_RUNTIME(localeconv, kRuntimeHelper),
        KELT_FAILS(malloc, Allocation, ENOMEM, Kind::Memory, Role::Acquire),
        KELT_COUNTS_AS(memchr, const void* (*)(const void*, int, std::size_t), kNoFailure),
        KELT_COUNTS(memcmp, kNoFailure),
        KELT_COUNTS(memcpy, kNoFailure),
        KELT_COUNTS(memmove, kNoFailure),
        KELT_COUNTS(memset, kNoFailure),
        KELT_RUNTIME(printf, kDiagnostics),
        KELT_RUNTIME(realloc, kRuntimeState),
        KELT_FAILS(setvbuf, CrtNonZero, EINVAL),
        KELT_RUNTIME(signal, kStartup),
        KELT_COUNTS(strcmp, kNoFailure),
        KELT_RUNTIME(strchr, kRuntimeHelper),
        KELT_RUNTIME(strerror, kDiagnostics),
        KELT_COUNTS(strlen, kNoFailure),
        KELT_COUNTS(strncmp, kNoFailure),
        KELT_RUNTIME(strtoul, kRuntimeHelper),
        KELT_RUNTIME(vfprintf, kDiagnostics),
        KELT_COUNTS_AS(wcscat_s, errno_t (*)(wchar_t*, rsize_t, const wchar_t*), kContract),
        KELT_COUNTS_AS(wcscpy_s, errno_t (*)(wchar_t*, rsize_t, const wchar_t*), kContract),
        KELT_COUNTS(wcslen, kNoFailure),
        KELT_RUNTIME(longjmp, kUnwind),

        // ole32.dll and OLEAUT32.dll.
        KELT_FAILS(CoCreateInstance, Hresult, kHresultClassNotRegistered),
        KELT_FAILS(CoInitializeEx, Hresult, kHresultOutOfMemory, Kind::Apartment, Role::Acquire),
        KELT_COUNTS(CoTaskMemFree, kVoidRelease, Kind::ComString, Role::Release, 0),
        KELT_COUNTS(CoUninitialize, kVoidRelease, Kind::Apartment, Role::Release),
        KELT_FAILS(StringFromCLSID, Hresult, kHresultOutOfMemory, Kind::ComString, Role::Acquire, 1),
        KELT_FAILS(SysAllocString, NullResult, 0, Kind::Bstr, Role::Acquire),
        KELT_COUNTS(SysFreeString, kVoidRelease, Kind::Bstr, Role::Release, 0),
        KELT_COUNTS(VariantInit, kNoFailure),

        // SETUPAPI.dll.
        KELT_FAILS(CM_Get_Device_ID_ExW, ReturnsCode, CR_FAILURE),
        KELT_COUNTS(InstallHinfSectionW, "has no result"),
        KELT_RELEASE_FAILS(SetupCloseFileQueue, BoolLastError, ERROR_INVALID_HANDLE, FileQueue, 0),
        KELT_COUNTS(SetupCloseInfFile, kVoidRelease, Kind::InfFile, Role::Release, 0),
        KELT_FAILS(SetupCommitFileQueueW, BoolLastError, ERROR_DISK_FULL),
        KELT_FAILS(SetupDefaultQueueCallbackW, ZeroLastError, ERROR_ACCESS_DENIED),
        KELT_FAILS(SetupDiCallClassInstaller, BoolLastError, ERROR_ACCESS_DENIED),
        KELT_RELEASE_FAILS(SetupDiDestroyDeviceInfoList, BoolLastError, ERROR_INVALID_HANDLE, DeviceSet, 0),
        KELT_FAILS(SetupDiEnumDeviceInfo, BoolLastError, ERROR_NOT_ENOUGH_MEMORY),
        KELT_FAILS(SetupDiGetActualSectionToInstallW, BoolLastError, ERROR_INSUFFICIENT_BUFFER),
        KELT_FAILS(SetupDiGetClassDevsExW, InvalidHandle, ERROR_NOT_ENOUGH_MEMORY, Kind::DeviceSet, Role::Acquire),
        KELT_FAILS(SetupDiGetDeviceInfoListDetailW, BoolLastError, ERROR_INVALID_HANDLE),
        KELT_FAILS(SetupDiGetDeviceInstallParamsW, BoolLastError, ERROR_INVALID_HANDLE),
        KELT_FAILS(SetupDiGetDeviceRegistryPropertyW, BoolLastError, ERROR_INVALID_DATA),
        KELT_FAILS(SetupDiSetClassInstallParamsW, BoolLastError, ERROR_INVALID_PARAMETER),
        KELT_FAILS(SetupFindFirstLineW, BoolLastError, static_cast<std::intptr_t>(ERROR_LINE_NOT_FOUND)),
        KELT_FAILS(SetupGetStringFieldW, BoolLastError, ERROR_INSUFFICIENT_BUFFER),
        KELT_FAILS(SetupInitDefaultQueueCallbackEx, NullLastError, ERROR_NOT_ENOUGH_MEMORY, Kind::QueueContext,
                   Role::Acquire),
        KELT_FAILS(SetupInstallFilesFromInfSectionW, BoolLastError, ERROR_NOT_ENOUGH_MEMORY),
        KELT_FAILS(SetupInstallFromInfSectionW, BoolLastError, ERROR_ACCESS_DENIED),
        KELT_FAILS(SetupInstallServicesFromInfSectionW, BoolLastError, ERROR_ACCESS_DENIED),
        KELT_FAILS(SetupOpenAppendInfFileW, BoolLastError, ERROR_FILE_NOT_FOUND),
        KELT_FAILS(SetupOpenFileQueue, InvalidHandle, ERROR_NOT_ENOUGH_MEMORY, Kind::FileQueue, Role::Acquire),
        KELT_FAILS(SetupOpenInfFileW, InvalidHandle, ERROR_FILE_NOT_FOUND, Kind::InfFile, Role::Acquire),
        KELT_FAILS_ON_RESTART(SetupPromptReboot, MinusOneLastError, ERROR_NOT_ENOUGH_MEMORY),
        KELT_COUNTS(SetupTermDefaultQueueCallback, kVoidRelease, Kind::QueueContext, Role::Release, 0),

        // SHELL32.dll, SHLWAPI.dll, USER32.dll.
        KELT_COUNTS(SHChangeNotify, "has no result"),
        KELT_FAILS(ShellExecuteW, ShellInstance, SE_ERR_ACCESSDENIED),
        KELT_FAILS(IUnknown_QueryService, Hresult, kHresultNoInterface),
        KELT_FAILS_ON_RESTART(ExitWindowsEx, BoolLastError, ERROR_PRIVILEGE_NOT_HELD),
        KELT_FAILS(GetActiveWindow, NullResult, 0),
        KELT_FAILS(SendMessageW, ZeroLastError, ERROR_INVALID_WINDOW_HANDLE),

        // VERSION.dll.
        KELT_FAILS(GetFileVersionInfoSizeW, ZeroLastError, ERROR_RESOURCE_DATA_NOT_FOUND),
        KELT_FAILS(GetFileVersionInfoW, BoolLastError, ERROR_RESOURCE_DATA_NOT_FOUND),
        KELT_FAILS(VerQueryValueW, BoolLastError, ERROR_RESOURCE_TYPE_NOT_FOUND),

        // WININET.dll.
        KELT_FAILS(HttpAddRequestHeadersW, BoolLastError, ERROR_INTERNET_INCORRECT_HANDLE_STATE),
        KELT_FAILS(HttpOpenRequestW, NullLastError, ERROR_INTERNET_INTERNAL_ERROR, Kind::Internet, Role::Acquire),
        KELT_FAILS(HttpQueryInfoW, BoolLastError, ERROR_HTTP_HEADER_NOT_FOUND),
        KELT_FAILS(HttpSendRequestW, BoolLastError, ERROR_INTERNET_CANNOT_CONNECT),
        KELT_FAILS(InternetCanonicalizeUrlW, BoolLastError, ERROR_INSUFFICIENT_BUFFER),
        KELT_RELEASE_FAILS(InternetCloseHandle, BoolLastError, ERROR_INVALID_HANDLE, Internet, 0),
        KELT_FAILS(InternetConnectW, NullLastError, ERROR_INTERNET_INTERNAL_ERROR, Kind::Internet, Role::Acquire),
        KELT_FAILS(InternetCrackUrlW, BoolLastError, ERROR_INTERNET_UNRECOGNIZED_SCHEME),
        KELT_FAILS(InternetOpenW, NullLastError, ERROR_INTERNET_INTERNAL_ERROR, Kind::Internet, Role::Acquire),
        KELT_FAILS(InternetSetOptionExW, BoolLastError, ERROR_INTERNET_INVALID_OPTION),
    };
}

}  // namespace

const std::vector<ImportEntry>& ImportTable()
{
    static const std::vector<ImportEntry> table = MakeTable();
    return table;
}

}  // namespace keltfaults
