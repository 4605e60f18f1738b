// MsiSetSQUID: publishes the packed form of PRODUCT_ID in SQUID.
#pragma once

#include <windows.h>
#include <msi.h>

namespace installer {

inline constexpr const wchar_t* lpProductIdPropertyName = L"PRODUCT_ID";
inline constexpr const wchar_t* lpSquidPropertyName = L"SQUID";

}  // namespace installer

extern "C" UINT __stdcall MsiSetSQUID(MSIHANDLE session);
