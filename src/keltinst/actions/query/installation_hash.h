// MsiGetInstallationHash: replaces the file path in HASH_VALUE by the text of the
// file's MD5 digest ("MSI" when no file is named or it does not exist).
#pragma once

#include <windows.h>
#include <msi.h>

namespace installer {

inline constexpr const wchar_t* lpHashValuePropertyName = L"HASH_VALUE";

}  // namespace installer

extern "C" UINT __stdcall MsiGetInstallationHash(MSIHANDLE session);
