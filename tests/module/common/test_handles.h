// Owners for the handles that only tests hold, on the module's own owner
// template (frame/handles.h holds the others: keys, services, device sets, MSI
// and kernel handles that are null when empty).
#pragma once

#include "frame/handles.h"

#include <windows.h>

namespace kelttest {

// Files and snapshots: empty is INVALID_HANDLE_VALUE.
struct FileTraits {
    using pointer = HANDLE;
    static pointer Invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void Close(pointer handle) noexcept { CloseHandle(handle); }
};

struct FindTraits {
    using pointer = HANDLE;
    static pointer Invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void Close(pointer find) noexcept { FindClose(find); }
};

struct ModuleTraits {
    using pointer = HMODULE;
    static pointer Invalid() noexcept { return nullptr; }
    static void Close(pointer module) noexcept { FreeLibrary(module); }
};

struct LocalMemoryTraits {
    using pointer = HLOCAL;
    static pointer Invalid() noexcept { return nullptr; }
    static void Close(pointer memory) noexcept { LocalFree(memory); }
};

using UniqueFile = installer::UniqueHandle<FileTraits>;
using UniqueFind = installer::UniqueHandle<FindTraits>;
using UniqueModule = installer::UniqueHandle<ModuleTraits>;
using UniqueLocalMemory = installer::UniqueHandle<LocalMemoryTraits>;

}  // namespace kelttest
