// The installer properties of the web actions.
#pragma once

namespace installer {

// Both browser launches and the connection check read this one.
inline constexpr const wchar_t* lpOpenNonElevatedURLPropertyName = L"OpenNonElevatedURL";
// The check sets it to FALSE first and to TRUE only after an accepted status.
inline constexpr const wchar_t* lpHttpConnectionAvailablePropertyName = L"HttpConnectionAvailable";
inline constexpr const wchar_t* lpLanguagePropertyName = L"PRODUCT_LANGUAGE";
inline constexpr const wchar_t* lpVersionPropertyName = L"PRODUCT_VERSION";
inline constexpr const wchar_t* lpInstallationTypePropertyName = L"INSTALLATION_TYPE";

}  // namespace installer
