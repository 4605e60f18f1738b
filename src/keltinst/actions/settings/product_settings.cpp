/*
 * Stores installer-supplied data as registry values of the product key and removes them again.
 * Each exported Set or Reset action only picks a value name, a type and an overwrite flag;
 * RunSettingAction adds the key path and the log frame, and SetSettingWithCustomActionData passes
 * the request to StoreSetting, which does the work. StoreSetting takes its session from
 * CurrentSession(), not from a parameter. Settings that IsSecretSetting recognises are read
 * through the masked property call and logged as a mask.
 */
#include "actions/settings/product_settings.h"

#include "actions/settings/product_key.h"
#include "core/decimal.h"
#include "core/text_trim.h"
#include "frame/custom_action.h"
#include "frame/buffers.h"
#include "frame/handles.h"
#include "frame/installer_log.h"
#include "frame/properties.h"
#include "frame/session.h"

#include <msiquery.h>

#include <cwchar>
#include <string>

namespace installer {

namespace {

// Windows Installer hands a deferred custom action its data through this property, because such an
// action cannot read ordinary installer properties.
constexpr const wchar_t* kCustomActionDataName = L"CustomActionData";

// The overwrite flag of the Set and the Reset actions.
constexpr int kKeepExisting = 0;
// StoreSetting compares the flag with 0 only, so any other number overwrites as well.
constexpr int kOverwrite = 1;

// Given when the property read itself fails. Data that is read but empty is not an error: it goes
// on to be written as an empty text or a parsed number.
constexpr UINT kResultDataNotRead = ERROR_PROCESS_ABORTED;  // 1067

// In the order in which MsiDeleteSettings removes them.
const wchar_t* const kSettingNames[] = {
    lpDefaultPathSettingName, lpImagePathSettingName, lpJobPathSettingName,    lpReportPathSettingName,
    lpListenerPortSettingName, lpPwdFileSettingName,  lpPublicKeySettingName,  lpKeywordSettingName,
    lpImageKeywordSettingName, lpMailSettingsSettingName,
};

// Converts the text to the form its registry type needs and returns the registry's own code. A
// type it does not know is refused before anything is written.
UINT WriteSetting(HKEY key, const wchar_t* valueName, DWORD type, const std::wstring& text)
{
    switch (type) {
    case kSettingTypeText:
        // The size is in bytes and includes the terminator: a text of 7 characters is written as
        // (7 + 1) * 2 = 16 bytes.
        return RegSetValueExW(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                              static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    case kSettingTypeNumber: {
        // The cast keeps the bit pattern, so a parsed -1 would be stored as 0xFFFFFFFF. The number
        // needs a variable of its own because the registry call takes its address.
        const DWORD number = static_cast<DWORD>(keltinst::core::ParseDecimalLong(text));
        return RegSetValueExW(key, valueName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof(number));
    }
    default:
        return ERROR_INVALID_PARAMETER;
    }
}

// Reads the data, opens or creates the key, looks for an existing value and then writes. The data
// is read even when an existing value will be kept, so unreadable data gives 1067 in that case
// too.
UINT StoreSetting(const wchar_t* keyPath, const wchar_t* valueName, DWORD type, int overwrite)
{
    const WideBuffer buffer = AllocateWideBuffer(kSettingDataChars);
    if (!buffer) {
        WriteInstallerLog(L"insufficient resources");
        return ERROR_NOT_ENOUGH_MEMORY;
    }

    // Decided before the read, because it selects the property call here and the text of the
    // result line at the end. A new setting with confidential content has to be added to
    // IsSecretSetting to be covered in both places.
    const bool secret = IsSecretSetting(valueName);
    const MSIHANDLE session = CurrentSession();
    DWORD count = kSettingDataChars;
    const int read = secret ? GetInstallerPropertyMasked(session, kCustomActionDataName, buffer.get(), &count,
                                                         kSecretMask)
                            : GetInstallerProperty(session, kCustomActionDataName, buffer.get(), &count);
    if (!read) {
        WriteInstallerLogFormat(kLineChars, L"### get CustomActionData failed %ls empty %d ###", valueName, __LINE__);
        return kResultDataNotRead;
    }
    // The copy has to be made here: the query for an existing value further down reuses the same
    // buffer and overwrites the data.
    const std::wstring text = keltinst::core::TrimWhitespace(buffer.get());

    UniqueHkey key;
    LSTATUS rc = RegOpenKeyW(HKEY_LOCAL_MACHINE, keyPath, key.put());
    if (rc != ERROR_SUCCESS) {
        WriteInstallerLogFormat(kLineChars, L"### RegOpenKey() %ls error %d %d ###", keyPath, static_cast<int>(rc),
                                __LINE__);
        // The first run on a machine without the key comes through here, after the failed open has
        // been logged.
        rc = RegCreateKeyW(HKEY_LOCAL_MACHINE, keyPath, key.put());
        if (rc != ERROR_SUCCESS)
            WriteInstallerLogFormat(kLineChars, L"### RegCreateKey() %ls error %d %d ###", keyPath,
                                    static_cast<int>(rc), __LINE__);
    }

    // Present only when it fits the buffer: a longer value is written over.
    DWORD existingBytes = kSettingDataChars;
    // No type is requested, so a value of any type counts as existing. The content that lands in
    // the buffer is not used; only the return code matters.
    UINT result = RegQueryValueExW(key.get(), valueName, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer.get()),
                                   &existingBytes);
    // Leaves without a RegSetValueEx line in the log, which is how a kept value can be told from a
    // written one; the caller still logs result 0.
    if (result == ERROR_SUCCESS && overwrite == 0)
        return result;

    result = WriteSetting(key.get(), valueName, type, text);
    // Logged for success and failure alike, so the value shown is the one attempted and the result
    // tells whether it was stored.
    WriteInstallerLogFormat(kLineChars, L"### RegSetValueEx() %ls value %ls result %d ###", valueName,
                            secret ? kSecretMask : text.c_str(), static_cast<int>(result));
    return result;
}

// The label only names the action in the log; valueName alone decides which registry value is
// written. The session goes to RunCustomAction and is not passed on to the writer.
UINT RunSettingAction(MSIHANDLE session, const wchar_t* label, const wchar_t* valueName, DWORD type, int overwrite)
{
    return RunCustomAction(session, StartEndFrame(label, ERROR_SUCCESS), [&] {
        return SetSettingWithCustomActionData(kProductKeyPath, valueName, type, overwrite);
    });
}

}  // namespace

bool IsSecretSetting(const wchar_t* valueName)
{
    // Value names are case-insensitive in the registry.
    for (const wchar_t* secret : {lpKeywordSettingName, lpImageKeywordSettingName, lpMailSettingsSettingName}) {
        // A null name matches nothing and so counts as not secret.
        if (valueName != nullptr && _wcsicmp(valueName, secret) == 0)
            return true;
    }
    return false;
}

UINT SetSettingWithCustomActionData(const wchar_t* keyPath, const wchar_t* valueName, DWORD type, int overwrite)
{
    const UINT result = StoreSetting(keyPath, valueName, type, overwrite);
    // This line is the last trace of the inner code, for example 1067 for unreadable data; the
    // caller gets 0 and cannot tell the difference.
    WriteInstallerLogFormat(kLineChars, L"### installer::SetSettingWithCustomActionData result %d###",
                            static_cast<int>(result));
    return ERROR_SUCCESS;
}

}  // namespace installer

using namespace installer;

// The Set and Reset actions of a setting share value name and type and differ in the overwrite
// flag: with "D:\Jobs" already stored and "E:\Jobs" supplied, Set leaves the first and Reset
// stores the second.
extern "C" UINT __stdcall MsiSetDefaultPathSetting(MSIHANDLE session)
{
    return RunSettingAction(session, L"MsiSetDefaultPathSetting", lpDefaultPathSettingName, kSettingTypeText,
                            kKeepExisting);
}

extern "C" UINT __stdcall MsiResetDefaultPathSetting(MSIHANDLE session)
{
    return RunSettingAction(session, L"MsiResetDefaultPathSetting", lpDefaultPathSettingName, kSettingTypeText,
                            kOverwrite);
}

extern "C" UINT __stdcall MsiSetImagePathSetting(MSIHANDLE session)
{
    return RunSettingAction(session, L"MsiSetImagePathSetting", lpImagePathSettingName, kSettingTypeText,
                            kKeepExisting);
}

extern "C" UINT __stdcall MsiResetImagePathSetting(MSIHANDLE session)
{
    return RunSettingAction(session, L"MsiResetImagePathSetting", lpImagePathSettingName, kSettingTypeText, kOverwrite);
}

extern "C" UINT __stdcall MsiSetJobPathSetting(MSIHANDLE session)
{
    return RunSettingAction(session, L"MsiSetJobPathSetting", lpJobPathSettingName, kSettingTypeText, kKeepExisting);
}

extern "C" UINT __stdcall MsiResetJobPathSetting(MSIHANDLE session)
{
    return RunSettingAction(session, L"MsiResetJobPathSetting", lpJobPathSettingName, kSettingTypeText, kOverwrite);
}

extern "C" UINT __stdcall MsiSetReportPathSetting(MSIHANDLE session)
{
    return RunSettingAction(session, L"MsiSetReportPathSetting", lpReportPathSettingName, kSettingTypeText,
                            kKeepExisting);
}

extern "C" UINT __stdcall MsiResetReportPathSetting(MSIHANDLE session)
{
    return RunSettingAction(session, L"MsiResetReportPathSetting", lpReportPathSettingName, kSettingTypeText,
                            kOverwrite);
}

// The port is the one setting written as REG_DWORD, so its text passes through ParseDecimalLong;
// the others are stored as text.
extern "C" UINT __stdcall MsiSetListenerPortSetting(MSIHANDLE session)
{
    return RunSettingAction(session, L"MsiSetListenerPortSetting", lpListenerPortSettingName, kSettingTypeNumber,
                            kKeepExisting);
}

extern "C" UINT __stdcall MsiResetListenerPortSetting(MSIHANDLE session)
{
    return RunSettingAction(session, L"MsiResetListenerPortSetting", lpListenerPortSettingName, kSettingTypeNumber,
                            kOverwrite);
}

// The label lacks an "S": log readers search for it as it is.
extern "C" UINT __stdcall MsiSetPwdFileSetting(MSIHANDLE session)
{
    return RunSettingAction(session, L"MsiSetPwdFileetting", lpPwdFileSettingName, kSettingTypeText, kKeepExisting);
}

extern "C" UINT __stdcall MsiResetPwdFileSetting(MSIHANDLE session)
{
    return RunSettingAction(session, L"MsiResetPwdFileSetting", lpPwdFileSettingName, kSettingTypeText, kOverwrite);
}

extern "C" UINT __stdcall MsiSetPublicKeySetting(MSIHANDLE session)
{
    return RunSettingAction(session, L"MsiSetPublicKeySetting", lpPublicKeySettingName, kSettingTypeText,
                            kKeepExisting);
}

extern "C" UINT __stdcall MsiResetPublicKeySetting(MSIHANDLE session)
{
    return RunSettingAction(session, L"MsiResetPublicKeySetting", lpPublicKeySettingName, kSettingTypeText, kOverwrite);
}

// The value name is on the secret list, so the log shows the mask in place of the data.
extern "C" UINT __stdcall MsiSetKeywordSetting(MSIHANDLE session)
{
    return RunSettingAction(session, L"MsiSetKeywordSetting", lpKeywordSettingName, kSettingTypeText, kKeepExisting);
}

extern "C" UINT __stdcall MsiResetKeywordSetting(MSIHANDLE session)
{
    return RunSettingAction(session, L"MsiResetKeywordSetting", lpKeywordSettingName, kSettingTypeText, kOverwrite);
}

extern "C" UINT __stdcall MsiSetImageKeywordSetting(MSIHANDLE session)
{
    return RunSettingAction(session, L"MsiSetImageKeywordSetting", lpImageKeywordSettingName, kSettingTypeText,
                            kKeepExisting);
}

extern "C" UINT __stdcall MsiResetImageKeywordSetting(MSIHANDLE session)
{
    return RunSettingAction(session, L"MsiResetImageKeywordSetting", lpImageKeywordSettingName, kSettingTypeText,
                            kOverwrite);
}

// The action name is shorter than the value it writes, which is MailSettings; that one is on the
// secret list too.
extern "C" UINT __stdcall MsiSetMailSetting(MSIHANDLE session)
{
    return RunSettingAction(session, L"MsiSetMailSetting", lpMailSettingsSettingName, kSettingTypeText, kKeepExisting);
}

extern "C" UINT __stdcall MsiResetMailSetting(MSIHANDLE session)
{
    return RunSettingAction(session, L"MsiResetMailSetting", lpMailSettingsSettingName, kSettingTypeText, kOverwrite);
}

// Removes the values but not the key, and leaves LogFile alone because it is not in kSettingNames.
// In the log this action appears as MsiCheckAndDeleteSettings, so search for that label.
extern "C" UINT __stdcall MsiDeleteSettings(MSIHANDLE session)
{
    return RunCustomAction(session, StartEndFrame(L"MsiCheckAndDeleteSettings", ERROR_SUCCESS), [] {
        UniqueHkey key;
        const LSTATUS opened = RegOpenKeyW(HKEY_LOCAL_MACHINE, kProductKeyPath, key.put());
        // Without the key there are no values to remove, so this ends as a success after one log
        // line.
        if (opened != ERROR_SUCCESS) {
            WriteInstallerLogFormat(kLineChars, L"### RegOpenKey() error %d %d ###", static_cast<int>(opened),
                                    __LINE__);
            return UINT{ERROR_SUCCESS};
        }
        for (const wchar_t* name : kSettingNames) {
            // The deletions are independent: a value that was never set fails with code 2, is
            // logged, and the loop goes on to the next name.
            const LSTATUS deleted = RegDeleteValueW(key.get(), name);
            if (deleted != ERROR_SUCCESS)
                WriteInstallerLogFormat(kLineChars, L"### RegDeleteValue() %ls error %d %d ###", name, __LINE__,
                                        static_cast<int>(deleted));
        }
        return UINT{ERROR_SUCCESS};
    });
}
