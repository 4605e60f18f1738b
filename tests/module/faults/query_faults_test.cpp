// The installed-product queries, every call failed once: the installation hash
// of a file of several chunks, and the engine servers' product name and version.
#include "faults/fault_driver.h"
#include "faults/host_window_rows.h"

#include "common/test_files.h"
#include "frame/handles.h"

#include <string>
#include <vector>

namespace {

using keltfaults::Context;
using keltfaults::ExportCase;
using keltfaults::PropertyEffect;

constexpr const wchar_t* kBackupClassKey = L"SOFTWARE\\Classes\\CLSID\\{5D3F0A17-9C42-4B6E-8E21-C7A09B54F3D2}";
constexpr const wchar_t* kImageClassKey = L"SOFTWARE\\Classes\\CLSID\\{B7E24C09-3A5D-4F18-9D6C-2E81F0A4C675}";

// A file of two whole chunks and a part of a third, kept for the process.
const std::wstring& HashedFile()
{
    static kelttest::TempDirectory folder;
    static const std::wstring path = [] {
        std::string bytes;
        for (int i = 0; i < 5000; ++i)
            bytes.push_back(static_cast<char>('a' + i % 26));
        const std::wstring file = folder.File(L"hashed file.bin");
        kelttest::WriteFileBytes(file, bytes);
        return file;
    }();
    return path;
}

ExportCase HashCase()
{
    ExportCase row;
    row.exportName = "MsiGetInstallationHash";
    row.setupName = "FileOfThreeChunks";
    row.closingLine = L"MsiGetInstallationHash: <-";
    row.prepare = [](Context& context) { context.session.SetProperty(L"HASH_VALUE", HashedFile()); };
    row.effect = [](Context& context) { return PropertyEffect(context, {L"HASH_VALUE"}); };
    row.fallbacks.push_back({"property HASH_VALUE", "MSI", "a path that is not there gives MSI"});
    row.fallbacks.push_back({"property HASH_VALUE", keltfaults::kAbsent, "a file that cannot be read gives no text"});
    for (const char* function : {"MsiGetPropertyW", "GetFileAttributesW"})
        row.fallbacks.push_back({"property HASH_VALUE", "MSI", "no path, or nothing there, gives MSI", function});
    for (const char* function : {"_wfopen", "fread"})
        row.fallbacks.push_back({"property HASH_VALUE", keltfaults::kAbsent, "a file that cannot be read gives no text",
                                 function});
    return row;
}

void RegisterServer(const wchar_t* classKey, const std::wstring& server)
{
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, classKey);
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, classKey);
    if (server.empty())
        return;
    const std::wstring serverKey = std::wstring(classKey) + L"\\LocalServer32";
    installer::UniqueHkey key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, serverKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              key.put(), nullptr),
              ERROR_SUCCESS);
    // Quoted, as a registered server path usually is.
    const std::wstring quoted = L"\"" + server + L"\"";
    RegSetValueExW(key.get(), L"", 0, REG_SZ, reinterpret_cast<const BYTE*>(quoted.c_str()),
                   static_cast<DWORD>((quoted.size() + 1) * sizeof(wchar_t)));
}

std::wstring Fixture(const wchar_t* name)
{
    return kelttest::EnvironmentPath(L"KELT_BIN") + L"\\" + name;
}

ExportCase OemCase(const char* setupName, std::wstring backup, std::wstring image)
{
    ExportCase row;
    row.exportName = "MsiGetInstalledOem";
    row.setupName = setupName;
    row.closingLine = L"MsiGetInstalledOem: <-";
    row.prepare = [backup, image](Context& context) {
        RegisterServer(kBackupClassKey, backup);
        RegisterServer(kImageClassKey, image);
        context.session.SetProperty(L"OEM_PRODUCT_NAME", L"");
        context.session.SetProperty(L"OEM_PRODUCT_VERSION", L"");
    };
    row.effect = [](Context& context) {
        return PropertyEffect(context, {L"OEM_PRODUCT_NAME", L"OEM_PRODUCT_VERSION"});
    };
    row.fallbacks.push_back({"property OEM_PRODUCT_NAME", keltfaults::kAbsent, "nothing found gives no text"});
    row.fallbacks.push_back({"property OEM_PRODUCT_VERSION", keltfaults::kAbsent, "nothing found gives no text"});
    return row;
}

// The hash for a setup host: the path from its window, the result's name sent
// back to it (the value is not sent).
ExportCase HostHashCase()
{
    ExportCase row = keltfaults::HostWindowRow(HashCase(), {{L"HASH_VALUE", HashedFile()}});
    row.fallbacks.clear();
    row.effect = [](Context&) { return keltfaults::Effect{{"host writes", keltfaults::HostWrites()}}; };
    return row;
}

// The registry helper finds the native system information routine on its first
// call in a loaded module: a module loaded afresh for each run takes that path.
ExportCase FirstUseOemCase()
{
    ExportCase row = OemCase("BackupEngineFirstUse", Fixture(L"engine_backup.dll"), L"");
    row.freshModule = true;
    return row;
}

const std::vector<ExportCase> kQueryCases = {
    HashCase(),
    HostHashCase(),
    OemCase("BackupEngine", Fixture(L"engine_backup.dll"), L""),
    OemCase("ImageAfterBackupWithoutResource", Fixture(L"engine_no_resource.dll"), Fixture(L"engine_image.dll")),
    FirstUseOemCase(),
};

KELT_FAULTS_CASES(QueryFaults, kQueryCases);

}  // namespace
