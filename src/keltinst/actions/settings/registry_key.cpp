#include "actions/settings/registry_key.h"

#include "core/registry_view.h"
#include "frame/handles.h"

#include <atomic>

namespace installer {

namespace {

using SystemInfoRoutine = void(WINAPI*)(LPSYSTEM_INFO);

// Resolved on first use and kept for the life of the module. Two threads that
// fill it at once store the same address.
std::atomic<SystemInfoRoutine> cachedSystemInfoRoutine{nullptr};

}  // namespace

bool GetNativeProcessorArchitecture(WORD* architecture)
{
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    *architecture = info.wProcessorArchitecture;

    SystemInfoRoutine routine = cachedSystemInfoRoutine.load(std::memory_order_relaxed);
    if (routine == nullptr) {
        const HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
        if (kernel32 == nullptr)
            return false;
        // GetProcAddress hands out a generic routine type; this one has the
        // signature of GetSystemInfo.
        const FARPROC native = GetProcAddress(kernel32, "GetNativeSystemInfo");
        routine = native != nullptr ? reinterpret_cast<SystemInfoRoutine>(reinterpret_cast<void (*)()>(native))
                                    : &GetSystemInfo;
        cachedSystemInfoRoutine.store(routine, std::memory_order_relaxed);
    }

    SYSTEM_INFO nativeInfo{};
    routine(&nativeInfo);
    *architecture = nativeInfo.wProcessorArchitecture;
    return true;
}

bool CHalvernRegKey::IsWindows64()
{
    WORD architecture = 0;
    GetNativeProcessorArchitecture(&architecture);
    if (keltinst::core::IsNative64BitArchitecture(architecture))
        return true;
    // Asked again for the 32-on-64 case: the query is cheap and changes nothing.
    GetNativeProcessorArchitecture(&architecture);
    return keltinst::core::IsIa32OnWin64Architecture(architecture);
}

REGSAM CHalvernRegKey::AddViewFlag(REGSAM access, int view)
{
    return keltinst::core::AddRegistryViewFlag(access, view, IsWindows64());
}

int CHalvernRegKey::KeyExists(HKEY root, const wchar_t* subKey, REGSAM extraAccess, int view)
{
    UniqueHkey key;
    const LSTATUS status = RegOpenKeyExW(root, subKey, 0, AddViewFlag(extraAccess | KEY_READ, view), key.put());
    if (status != ERROR_SUCCESS || !key)
        return 0;
    return 1;
}

int CHalvernRegKey::QueryValueText(HKEY root, const wchar_t* subKey, const wchar_t* valueName, wchar_t* buffer,
                                   DWORD bufferBytes, int view)
{
    // A buffer without room for one character cannot even hold the empty text.
    if (buffer == nullptr || bufferBytes < sizeof(wchar_t))
        return 0;
    buffer[0] = L'\0';
    const std::size_t capacity = bufferBytes / sizeof(wchar_t);

    UniqueHkey key;
    if (RegOpenKeyExW(root, subKey, 0, AddViewFlag(KEY_READ, view), key.put()) != ERROR_SUCCESS)
        return 0;

    DWORD type = REG_NONE;
    DWORD size = bufferBytes;
    if (RegQueryValueExW(key.get(), valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) !=
        ERROR_SUCCESS)
        return 0;

    if (type == REG_DWORD) {
        DWORD number = 0;
        if (size < sizeof number) {
            buffer[0] = L'\0';
            return 0;
        }
        CopyMemory(&number, buffer, sizeof number);
        return keltinst::core::FormatRegistryDword(number, buffer, capacity) ? 1 : 0;
    }

    // Whatever the type, the caller reads the content as text: it gets a
    // terminator after the last whole character read. Content that fills the
    // buffer without ending in a zero character leaves no room for one and counts
    // as too large.
    const std::size_t length = size / sizeof(wchar_t);
    if (length < capacity) {
        buffer[length] = L'\0';
    } else if (buffer[capacity - 1] != L'\0') {
        buffer[0] = L'\0';
        return 0;
    }
    return 1;
}

}  // namespace installer
