/*
 * Defines the wide-string names of the installer properties through which the web actions get
 * their input and publish the connection result.
 */
#include "actions/web/web_properties.h"

namespace installer {

const wchar_t* const lpOpenNonElevatedURLPropertyName = L"OpenNonElevatedURL";
const wchar_t* const lpHttpConnectionAvailablePropertyName = L"HttpConnectionAvailable";
const wchar_t* const lpLanguagePropertyName = L"PRODUCT_LANGUAGE";
const wchar_t* const lpVersionPropertyName = L"PRODUCT_VERSION";
const wchar_t* const lpInstallationTypePropertyName = L"INSTALLATION_TYPE";

}  // namespace installer
