// Owners for the handles that only tests hold, on the shared owner template
// (win32/handles.h holds the others: keys, services, device sets, files, MSI
// and kernel handles).
#pragma once

#include "frame/handles.h"

#include <windows.h>

namespace kelttest {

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

using keltinst::win32::UniqueFile;
using keltinst::win32::UniqueFind;
using UniqueModule = installer::UniqueHandle<ModuleTraits>;
using UniqueLocalMemory = installer::UniqueHandle<LocalMemoryTraits>;

}  // namespace kelttest
