// MsiGetInstalledOem: publishes the product name and version of the registered
// engine server in OEM_PRODUCT_NAME and OEM_PRODUCT_VERSION.
#pragma once

#include <windows.h>
#include <msi.h>

#include <string>

extern "C" UINT __stdcall MsiGetInstalledOem(MSIHANDLE session);

namespace installer {

inline constexpr const wchar_t* lpOemProductNamePropertyName = L"OEM_PRODUCT_NAME";
inline constexpr const wchar_t* lpOemProductVersionPropertyName = L"OEM_PRODUCT_VERSION";

// The ProductName and FileVersion of the first of the two engine servers, backup
// engine first, whose executable has a version resource. False (outputs left
// alone) when neither has.
bool GetInstalledOemInfo(std::wstring& name, std::wstring& version);

// The two strings of the file's version resource; true when the resource could be
// loaded, whether or not it holds them. On false the outputs are left alone.
bool ReadVersionStrings(const wchar_t* executablePath, std::wstring& name, std::wstring& version);

// The value of valueName in every translation of the loaded version block, in
// table order, joined by " / " (the separator goes by position, not by whether the
// previous translation had the value). Empty when nothing is found.
std::wstring QueryVersionStringValue(const void* versionBlock, const wchar_t* valueName);

}  // namespace installer
