// Installer properties with their trail in the installer log, and the bracketed
// arguments of deferred custom actions. Session 0 asks the host window instead.
#pragma once

#include <windows.h>
#include <msi.h>

#include <cstdint>

namespace installer {

// Reads property name into value; count holds the capacity in characters and is
// updated as MsiGetPropertyW does. Returns 1 or 0.
int GetInstallerProperty(MSIHANDLE session, const wchar_t* name, wchar_t* value, DWORD* count);

// GetInstallerProperty for a value that must not reach the logs in the clear:
// the trail shows mask in its place.
int GetInstallerPropertyMasked(MSIHANDLE session, const wchar_t* name, wchar_t* value, DWORD* count,
                               const wchar_t* mask);

// Sets property name to value. Returns 1 or 0.
int SetInstallerProperty(MSIHANDLE session, const wchar_t* name, const wchar_t* value);

// Reads CustomActionData and splits it into its first and (when second is not
// null) second bracketed field. Writes no log lines. Returns 1 or 0.
int GetCustomActionArguments(MSIHANDLE session, wchar_t* first, std::uint32_t firstCapacity, wchar_t* second,
                             std::uint32_t secondCapacity);

// The bracketed-field parser behind GetCustomActionArguments.
int SplitBracketedPair(const wchar_t* data, wchar_t* first, std::uint32_t firstCapacity, wchar_t* second,
                       std::uint32_t secondCapacity);

}  // namespace installer
