// The Windows version from the product version of the system's ntdll.dll:
// MsiCheckSupportedVersion compares it with the package's supported range,
// MsiDetectWindowVersionAndSetOwnVersionNT publishes it in OWN_VERSION_NT.
#pragma once

#include <windows.h>
#include <msi.h>

#include <cstdint>
#include <optional>

namespace installer {

inline constexpr const wchar_t* lpSupportedVersionNTMinPropertyName = L"SupportedVersionNTMin";
inline constexpr const wchar_t* lpSupportedVersionNTMaxPropertyName = L"SupportedVersionNTMax";
inline constexpr const wchar_t* lpInvalidProductVersionPropertyName = L"InvalidProductVersion";
inline constexpr const wchar_t* lpOwnVersionNTPropertyName = L"OWN_VERSION_NT";

// Capacity of the work buffer that the actions hand to DetectWindowsVersion.
inline constexpr DWORD kVersionWorkBufferChars = 1024;

// The Windows version number (major x 100 + minor) of %SystemRoot%\System32\ntdll.dll,
// or nothing when it cannot be determined; logs the detection lines. workBuffer
// of capacity characters receives the expanded system folder.
std::optional<std::uint32_t> DetectWindowsVersion(wchar_t* workBuffer, DWORD capacity);

}  // namespace installer

extern "C" UINT __stdcall MsiCheckSupportedVersion(MSIHANDLE session);
extern "C" UINT __stdcall MsiDetectWindowVersionAndSetOwnVersionNT(MSIHANDLE session);
