// Installs one install section of an INF file through SetupAPI: registry and the
// other non-file directives, the file copies, the ".Services" companion, and the
// restart handling of the mode word.
#pragma once

#include <windows.h>
#include <setupapi.h>

namespace installer {

// What every entry point of the module installs: "DefaultInstall", with the source
// files taken from the INF's directory and no restart handling of its own.
inline constexpr wchar_t kDefaultInstallSection[] = L"DefaultInstall";
inline constexpr DWORD kDefaultInstallMode = 128;

// Mode word: 0x80 takes the source files from the INF's directory; the low seven
// bits are the reboot mode. Returns kDriverDone or kDriverFailed; every step is
// logged with WriteInstallerLog. No exception leaves it.
UINT InstallHinfSection(const wchar_t* infPath, const wchar_t* sectionName, DWORD mode);

// Appends the INFs named on the first "include" line of sectionName, each looked
// for beside fullInfPath first and then by SetupAPI's own search, and with
// appendLayouts the layout files they name. Fields that cannot be appended are
// passed over without a line.
void AppendIncludedInfs(HINF infHandle, const wchar_t* fullInfPath, const wchar_t* sectionName, bool appendLayouts);

// Switches one privilege of the process token on or off; false when the token or
// the privilege's LUID cannot be had, else the result of AdjustTokenPrivileges.
bool EnableTokenPrivilege(const wchar_t* privilegeName, bool enable);

// The calls that restart the computer or offer to. Under a test the first ends
// every windowed process of the machine and the second waits for a person, so
// tests put recorders in their place.
struct RestartCalls {
    BOOL(WINAPI* exitWindows)(UINT flags, DWORD reason);
    int(WINAPI* restartDialog)(HWND owner, PCWSTR reason, DWORD flags);
    INT(WINAPI* promptReboot)(HSPFILEQ queue, HWND owner, BOOL scanOnly);
};

// Makes InstallHinfSection use calls from now on; returns the ones it replaced.
RestartCalls ReplaceRestartCalls(const RestartCalls& calls);

}  // namespace installer
