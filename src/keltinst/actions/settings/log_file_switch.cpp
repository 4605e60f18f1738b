#include "actions/settings/log_file_switch.h"

#include "actions/settings/product_key.h"
#include "frame/custom_action.h"
#include "frame/buffers.h"
#include "frame/handles.h"
#include "frame/installer_log.h"
#include "frame/properties.h"

#include <cwchar>

namespace installer {

namespace {

// Codes that name the failing step in the error line; log readers know them.
enum class LogFileStep : int {
    OpenForActivate = 1021,
    CreateForActivate = 1035,
    WriteValue = 1059,
    DeleteValue = 1107,
    OpenForDeactivate = 1118,
};

void LogRegistryError(LSTATUS rc, LogFileStep step)
{
    WriteInstallerLogFormat(kLineChars, L"### error %d %d ###", static_cast<int>(rc), static_cast<int>(step));
}

// The path argument is scratch space that must hold kStandardBufferChars characters; the property
// is read into it. An unreadable or empty property ends the call before the registry is touched,
// so an earlier LogFile value stays.
void ActivateLogFile(MSIHANDLE session, wchar_t* path)
{
    DWORD count = kStandardBufferChars;
    if (!GetInstallerProperty(session, lpLogFilePathPropertyName, path, &count))
        path[0] = L'\0';
    if (path[0] == L'\0')
        return;

    UniqueHkey key;
    LSTATUS rc = RegOpenKeyW(HKEY_LOCAL_MACHINE, kProductKeyPath, key.put());
    if (rc != ERROR_SUCCESS) {
        LogRegistryError(rc, LogFileStep::OpenForActivate);
        // The failed open is logged before creation is tried, so a key that did not exist leaves
        // "### error 2 1021 ###" even when this call succeeds.
        rc = RegCreateKeyW(HKEY_LOCAL_MACHINE, kProductKeyPath, key.put());
        if (rc != ERROR_SUCCESS) {
            LogRegistryError(rc, LogFileStep::CreateForActivate);
            return;
        }
    }

    // REG_SZ data is sized in bytes with its terminator: 10 characters give (10 + 1) * 2 = 22.
    const DWORD bytes = static_cast<DWORD>((wcslen(path) + 1) * sizeof(wchar_t));
    rc = RegSetValueExW(key.get(), lpLogFileValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(path), bytes);
    if (rc != ERROR_SUCCESS)
        LogRegistryError(rc, LogFileStep::WriteValue);
}

void DeactivateLogFile()
{
    UniqueHkey key;
    LSTATUS rc = RegOpenKeyW(HKEY_LOCAL_MACHINE, kProductKeyPath, key.put());
    if (rc != ERROR_SUCCESS) {
        LogRegistryError(rc, LogFileStep::OpenForDeactivate);
        return;
    }
    // Deleting a value that is absent also fails, and is logged with step 1107.
    rc = RegDeleteValueW(key.get(), lpLogFileValueName);
    if (rc != ERROR_SUCCESS)
        LogRegistryError(rc, LogFileStep::DeleteValue);
}

}  // namespace

}  // namespace installer

extern "C" UINT __stdcall MsiActivateLogFile(MSIHANDLE session)
{
    using namespace installer;
    return RunCustomAction(session, StartEndFrame(L"MsiActivateLogFile", ERROR_SUCCESS), [&] {
        const WideBuffer path = AllocateWideBuffer(kStandardBufferChars);
        if (path)
            ActivateLogFile(session, path.get());
        else
            WriteInstallerLog(L"insufficient resources");
        return UINT{ERROR_SUCCESS};
    });
}

extern "C" UINT __stdcall MsiDeactivateLogFile(MSIHANDLE session)
{
    using namespace installer;
    return RunCustomAction(session, StartEndFrame(L"MsiDeactivateLogFile", ERROR_SUCCESS), [] {
        DeactivateLogFile();
        return UINT{ERROR_SUCCESS};
    });
}
