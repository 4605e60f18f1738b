// The installer properties of the web actions.
#pragma once

namespace installer {

extern const wchar_t* const lpOpenNonElevatedURLPropertyName;       // OpenNonElevatedURL
extern const wchar_t* const lpHttpConnectionAvailablePropertyName;  // HttpConnectionAvailable
extern const wchar_t* const lpLanguagePropertyName;                 // PRODUCT_LANGUAGE
extern const wchar_t* const lpVersionPropertyName;                  // PRODUCT_VERSION
extern const wchar_t* const lpInstallationTypePropertyName;         // INSTALLATION_TYPE

}  // namespace installer
