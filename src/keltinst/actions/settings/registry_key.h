// CHalvernRegKey: stateless registry reads with a choice of registry view.
#pragma once

#include <windows.h>

namespace installer {

// Every operation opens what it needs under the caller's root key and closes it
// before it returns. View selector: 0 the process's default view, 1 the 32-bit
// view, 2 the 64-bit view; any other value is 0. On a system that is not 64-bit
// every selector opens the default view.
class CHalvernRegKey {
public:
    CHalvernRegKey() = delete;

    // 1 when the key opens for KEY_READ plus extraAccess in the selected view, else 0.
    static int KeyExists(HKEY root, const wchar_t* subKey, REGSAM extraAccess, int view);

    // Reads the value valueName ("" for the default value) into buffer, whose size
    // in bytes is bufferBytes. 1 when it was read, else 0 with the buffer empty,
    // except that a value larger than the buffer leaves what the platform wrote.
    // A REG_DWORD comes back as "0x%08X" text, or not at all (0) when the buffer
    // cannot hold its 11 characters; a REG_SZ or REG_EXPAND_SZ comes back
    // terminated within the buffer, or not at all when the text and its terminator
    // do not fit. Other types stay raw bytes.
    static int QueryValueText(HKEY root, const wchar_t* subKey, const wchar_t* valueName, wchar_t* buffer,
                              DWORD bufferBytes, int view);

    // access with the view flag of the selector added (only on a 64-bit system).
    static REGSAM AddViewFlag(REGSAM access, int view);

    // Whether the native processor architecture is a 64-bit one.
    static bool IsWindows64();
};

// Puts the processor architecture of the system information into architecture:
// the native one (GetNativeSystemInfo, or GetSystemInfo where that is missing)
// when true is returned, the process's own (GetSystemInfo) when false is.
bool GetNativeProcessorArchitecture(WORD* architecture);

}  // namespace installer
