// The product's ten settings as values of its key: a Set action for each writes
// the value from CustomActionData only when it is not there yet, a Reset action
// always writes it, and MsiDeleteSettings removes all ten. Every action returns 0
// and reports trouble only in the installer log.
#pragma once

#include <windows.h>
#include <msi.h>

namespace installer {

inline constexpr const wchar_t* lpDefaultPathSettingName = L"DefaultPath";
inline constexpr const wchar_t* lpImagePathSettingName = L"ImagePath";
inline constexpr const wchar_t* lpJobPathSettingName = L"JobPath";
inline constexpr const wchar_t* lpReportPathSettingName = L"ReportPath";
inline constexpr const wchar_t* lpListenerPortSettingName = L"ListenerPort";
inline constexpr const wchar_t* lpPwdFileSettingName = L"PwdFile";
inline constexpr const wchar_t* lpPublicKeySettingName = L"PublicKey";
inline constexpr const wchar_t* lpKeywordSettingName = L"Keyword";
inline constexpr const wchar_t* lpImageKeywordSettingName = L"ImageKeyword";
inline constexpr const wchar_t* lpMailSettingsSettingName = L"MailSettings";

// Type codes of the writer; any other code is refused with ERROR_INVALID_PARAMETER.
inline constexpr DWORD kSettingTypeText = REG_SZ;
inline constexpr DWORD kSettingTypeNumber = REG_DWORD;

// Capacity of the CustomActionData read (characters); the existing value is
// looked for with half of it in bytes.
inline constexpr DWORD kSettingDataChars = 2048;

// The mask logged in place of the value of a setting that holds a secret.
inline constexpr const wchar_t* kSecretMask = L"********";

// True for the settings that carry passwords and mail-account data.
bool IsSecretSetting(const wchar_t* valueName);

// Writes the trimmed CustomActionData of the current session as valueName under
// keyPath (relative to HKEY_LOCAL_MACHINE), creating the key when needed; with
// overwrite 0 an existing value is kept. Returns 0: its own result is only logged.
UINT SetSettingWithCustomActionData(const wchar_t* keyPath, const wchar_t* valueName, DWORD type, int overwrite);

}  // namespace installer

extern "C" {
UINT __stdcall MsiSetDefaultPathSetting(MSIHANDLE session);
UINT __stdcall MsiResetDefaultPathSetting(MSIHANDLE session);
UINT __stdcall MsiSetImagePathSetting(MSIHANDLE session);
UINT __stdcall MsiResetImagePathSetting(MSIHANDLE session);
UINT __stdcall MsiSetJobPathSetting(MSIHANDLE session);
UINT __stdcall MsiResetJobPathSetting(MSIHANDLE session);
UINT __stdcall MsiSetReportPathSetting(MSIHANDLE session);
UINT __stdcall MsiResetReportPathSetting(MSIHANDLE session);
UINT __stdcall MsiSetListenerPortSetting(MSIHANDLE session);
UINT __stdcall MsiResetListenerPortSetting(MSIHANDLE session);
UINT __stdcall MsiSetPwdFileSetting(MSIHANDLE session);
UINT __stdcall MsiResetPwdFileSetting(MSIHANDLE session);
UINT __stdcall MsiSetPublicKeySetting(MSIHANDLE session);
UINT __stdcall MsiResetPublicKeySetting(MSIHANDLE session);
UINT __stdcall MsiSetKeywordSetting(MSIHANDLE session);
UINT __stdcall MsiResetKeywordSetting(MSIHANDLE session);
UINT __stdcall MsiSetImageKeywordSetting(MSIHANDLE session);
UINT __stdcall MsiResetImageKeywordSetting(MSIHANDLE session);
UINT __stdcall MsiSetMailSetting(MSIHANDLE session);
UINT __stdcall MsiResetMailSetting(MSIHANDLE session);

UINT __stdcall MsiDeleteSettings(MSIHANDLE session);
}
