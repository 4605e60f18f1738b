/*
 * Finds the executable of a registered COM server and publishes strings from its version resource
 * as two installer properties. The search goes from a class ID to its key under
 * HKEY_LOCAL_MACHINE, on to the server path stored there, and then to the version block of that
 * file. A step that fails moves the search to the next server, and the first block that loads ends
 * it. The action's result depends on the property writes, not on whether the search found
 * anything.
 */
#include "actions/query/installed_oem.h"

#include "actions/query/query_result.h"
#include "actions/settings/registry_key.h"
#include "core/oem_info.h"
#include "frame/custom_action.h"
#include "frame/handles.h"
#include "frame/installer_log.h"
#include "frame/properties.h"

#include <objbase.h>

#include <cwchar>
#include <memory>
#include <new>

namespace installer {

namespace {

// {5D3F0A17-9C42-4B6E-8E21-C7A09B54F3D2}
constexpr CLSID BackupEngineComServerCLSID = {
    0x5D3F0A17, 0x9C42, 0x4B6E, {0x8E, 0x21, 0xC7, 0xA0, 0x9B, 0x54, 0xF3, 0xD2}};
// {B7E24C09-3A5D-4F18-9D6C-2E81F0A4C675}
constexpr CLSID ImageEngineComServerCLSID = {
    0xB7E24C09, 0x3A5D, 0x4F18, {0x9D, 0x6C, 0x2E, 0x81, 0xF0, 0xA4, 0xC6, 0x75}};

constexpr const wchar_t* kClassKeyPrefix = L"SOFTWARE\\Classes\\CLSID\\";
constexpr const wchar_t* kServerKeySuffix = L"\\LocalServer32";
constexpr DWORD kServerPathChars = MAX_PATH;

struct EngineServer {
    const CLSID* classId;
    const wchar_t* label;
    std::wstring classKey;  // empty when the class ID could not be turned into text
};

// StringFromCLSID supplies the braces itself, so the backup engine gives
// SOFTWARE\Classes\CLSID\{5D3F0A17-9C42-4B6E-8E21-C7A09B54F3D2}.
std::wstring ClassKeyPath(const CLSID& classId)
{
    UniqueCoTaskMemString text;
    if (FAILED(StringFromCLSID(classId, text.put())) || !text)
        return std::wstring();
    std::wstring path = kClassKeyPrefix;
    path += text.get();
    return path;
}

// The server executable's path as registered, quotes stripped; false when the
// class is not registered or its server value cannot be read.
bool ReadServerPath(const std::wstring& classKey, std::wstring& serverPath)
{
    // An empty key is turned away first, since the suffix alone would form a path that belongs to
    // no class.
    if (classKey.empty() || !CHalvernRegKey::KeyExists(HKEY_LOCAL_MACHINE, classKey.c_str(), 0, 0))
        return false;
    const std::wstring serverKey = classKey + kServerKeySuffix;
    wchar_t buffer[kServerPathChars];
    // The size is passed in bytes: 260 characters of two bytes each make 520.
    if (!CHalvernRegKey::QueryValueText(HKEY_LOCAL_MACHINE, serverKey.c_str(), L"", buffer, sizeof buffer, 0))
        return false;
    // The version functions take a plain file name, so quotes around the registered path have to
    // go before it is used.
    serverPath = keltinst::core::StripServerPathQuotes(buffer);
    return true;
}

// Returns 1 when both properties were written.
UINT PublishInstalledOem(MSIHANDLE session)
{
    std::wstring name;
    std::wstring version;
    // A failed search is only logged; both strings are then still empty and are written to the
    // properties all the same.
    if (!GetInstalledOemInfo(name, version))
        WriteInstallerLog(L"OEM_PRODUCT_NAME und OEM_PRODUCT_VERSION konnten nicht ausgelesen werden.");

    WriteInstallerLog(L"OEM_PRODUCT_NAME:");
    WriteInstallerLog(name.c_str());
    WriteInstallerLog(L"OEM_PRODUCT_VERSION:");
    WriteInstallerLog(version.c_str());

    if (!SetInstallerProperty(session, lpOemProductNamePropertyName, name.c_str()))
        return 0;
    return SetInstallerProperty(session, lpOemProductVersionPropertyName, version.c_str()) ? 1 : 0;
}

}  // namespace

std::wstring QueryVersionStringValue(const void* versionBlock, const wchar_t* valueName)
{
    std::wstring text;
    void* table = nullptr;
    UINT tableBytes = 0;
    // Forcing the size to zero leaves no pairs to visit, so a null table is not read below.
    if (!VerQueryValueW(versionBlock, L"\\VarFileInfo\\Translation", &table, &tableBytes) || table == nullptr)
        tableBytes = 0;

    const std::size_t pairs = keltinst::core::TranslationPairCount(tableBytes);
    const auto* words = static_cast<const WORD*>(table);
    // A table entry is two WORDs, language and then code page: 8 bytes hold two entries, and the
    // second sits at words[2] and words[3].
    for (std::size_t i = 0; i < pairs; ++i) {
        const std::wstring subBlock =
            keltinst::core::VersionStringSubBlock(words[2 * i], words[2 * i + 1], valueName);
        // If only the second of two translations has the value "1.2", the text becomes " / 1.2".
        if (i > 0)
            text += keltinst::core::kTranslationSeparator;
        void* value = nullptr;
        UINT valueChars = 0;
        if (VerQueryValueW(versionBlock, subBlock.c_str(), &value, &valueChars) && value != nullptr)
            text += static_cast<const wchar_t*>(value);
    }
    return text;
}

bool ReadVersionStrings(const wchar_t* executablePath, std::wstring& name, std::wstring& version)
{
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(executablePath, &handle);
    if (size == 0)
        return false;
    // One zeroed character more than the block: a string value without its
    // terminator at the very end of the block still ends inside the allocation.
    const std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[size + sizeof(wchar_t)]());
    if (!block || !GetFileVersionInfoW(executablePath, handle, size, block.get()))
        return false;

    // The outputs are first touched here, after the last failing exit; a string the resource lacks
    // still overwrites its output with empty text.
    version = QueryVersionStringValue(block.get(), L"FileVersion");
    name = QueryVersionStringValue(block.get(), L"ProductName");
    return true;
}

bool GetInstalledOemInfo(std::wstring& name, std::wstring& version)
{
    EngineServer servers[] = {
        {&BackupEngineComServerCLSID, L"BackupEngineComServerCLSID:", {}},
        {&ImageEngineComServerCLSID, L"ImageEngineComServerCLSID:", {}},
    };
    // Both keys are built and logged before the search, so the log shows the second one even when
    // the first server matches.
    for (EngineServer& server : servers)
        server.classKey = ClassKeyPath(*server.classId);
    for (const EngineServer& server : servers) {
        WriteInstallerLog(server.label);
        WriteInstallerLog(server.classKey.c_str());
    }

    for (const EngineServer& server : servers) {
        std::wstring serverPath;
        if (!ReadServerPath(server.classKey, serverPath))
            continue;
        WriteInstallerLog(L"ServerExe:");
        WriteInstallerLog(serverPath.c_str());
        // A loaded block ends the search even if both strings came back empty; the second server
        // is not asked to fill them in.
        if (ReadVersionStrings(serverPath.c_str(), name, version))
            return true;
    }
    return false;
}

}  // namespace installer

extern "C" UINT __stdcall MsiGetInstalledOem(MSIHANDLE session)
{
    using namespace installer;
    return RunCustomAction(session, QueryFrame(L"MsiGetInstalledOem"),
                           [&] { return QueryOutcome(PublishInstalledOem(session) != 0); });
}
