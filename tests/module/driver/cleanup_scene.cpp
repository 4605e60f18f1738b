#include "cleanup_scene.h"

#include "frame/handles.h"

#include <gtest/gtest.h>

namespace kelttest {

CleanupScene::CleanupScene()
{
    static int counter = 0;
    // Process ID and counter keep scenes apart: the second scene of process 412 uses
    // "Cleanup412_2".
    keyPath_ = L"SYSTEM\\KeltTest\\Cleanup" + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(++counter);
    // CreateDirectoryW makes one level at a time, so system32 has to come before drivers.
    CreateDirectoryW((root_.Path() + L"\\system32").c_str(), nullptr);
    CreateDirectoryW((root_.Path() + L"\\system32\\drivers").c_str(), nullptr);

    wchar_t saved[MAX_PATH] = {};
    GetEnvironmentVariableW(L"SystemRoot", saved, MAX_PATH);
    savedSystemRoot_ = saved;
    // In-process only: the cleanup finds the drivers directory through it.
    SetEnvironmentVariableW(L"SystemRoot", root_.Path().c_str());
}

CleanupScene::~CleanupScene()
{
    SetEnvironmentVariableW(L"SystemRoot", savedSystemRoot_.c_str());
    // Removes the scene's key with everything below it; the parent SYSTEM\KeltTest stays.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, keyPath_.c_str());
}

std::wstring CleanupScene::KeyPath(const std::wstring& subkey) const
{
    return keyPath_ + L"\\" + subkey;
}

void CleanupScene::SetList(const std::wstring& subkey, const std::wstring& name, const RegistryData& data,
                           DWORD type)
{
    installer::UniqueHkey key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, KeyPath(subkey).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              key.put(), nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(key.get(), name.c_str(), 0, type, reinterpret_cast<const BYTE*>(data.data()),
                             static_cast<DWORD>(data.size() * sizeof(wchar_t))),
              ERROR_SUCCESS);
}

DWORD CleanupScene::ListType(const std::wstring& subkey, const std::wstring& name) const
{
    DWORD type = REG_NONE;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, KeyPath(subkey).c_str(), name.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &type,
                     nullptr, nullptr) != ERROR_SUCCESS)
        return REG_NONE;
    return type;
}

RegistryData CleanupScene::List(const std::wstring& subkey, const std::wstring& name) const
{
    installer::UniqueHkey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, KeyPath(subkey).c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS)
        return L"<missing>";
    DWORD size = 0;
    DWORD type = 0;
    RegistryData data;
    // The first query passes no buffer and yields only the size in bytes; the second fills a
    // string of half that many characters, with the terminating zeros kept for exact comparison.
    if (RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
        data.resize(size / sizeof(wchar_t));
        RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
    } else {
        data = L"<missing>";
    }
    return data;
}

std::wstring CleanupScene::BinaryPath(const std::wstring& name) const
{
    return root_.Path() + L"\\system32\\drivers\\" + name;
}

void CleanupScene::PlaceBinary(const std::wstring& name)
{
    ASSERT_TRUE(WriteFileBytes(BinaryPath(name), "MZ driver"));
}

std::wstring CleanupScene::WriteInfBytes(const std::wstring& name, const std::string& bytes) const
{
    const std::wstring path = root_.File(name);
    // EXPECT_TRUE because ASSERT_TRUE cannot be used in a function that returns a value; the path
    // is returned even when the write failed.
    EXPECT_TRUE(WriteFileBytes(path, bytes));
    return path;
}

std::wstring CleanupScene::WriteInf(const std::wstring& name, const std::wstring& text) const
{
    return WriteInfBytes(name, Narrow(text));
}

std::wstring CleanupScene::StandardInfText(const std::wstring& lineEnd) const
{
    // %12% is the INF directory ID of the drivers folder, where BinaryPath puts keltflt.sys. One
    // filter line gives the name bare, the other in quotes.
    const std::wstring lines[] = {
        L"[Version]",
        L"Signature=\"$WINDOWS NT$\"",
        L"",
        L"[DefaultUninstall]",
        L"DelReg=keltflt.DelReg",
        L"",
        L"[keltflt.Service]",
        L"DisplayName    = \"Kelt filter\"",
        L"ServiceBinary  = %12%\\keltflt.sys",
        L"",
        L"[keltflt.AddReg]",
        L"HKLM, " + KeyPath(L"Class") + L", UpperFilters, 0x00010008, keltflt",
        L"HKLM, " + KeyPath(L"Device") + L", LowerFilters, 0x00010008, \"keltflt\"",
        L"",
        L"[keltflt.DelReg]",
        L"HKLM, " + KeyPath(L"Marker") + L", Installed",
    };
    // lineEnd follows the last line as well, so the text ends with a complete line.
    std::wstring text;
    for (const std::wstring& line : lines)
        text += line + lineEnd;
    return text;
}

}  // namespace kelttest
