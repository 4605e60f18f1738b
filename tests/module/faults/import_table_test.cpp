// The injector's table against the DLL's import table as objdump prints it:
// every import is in the table (a new one cannot slip past the layer), every
// entry of the table is still imported, and the injector reads the same list
// from the loaded image.
#include "common/test_files.h"
#include "faults/fault_driver.h"
#include "faults/injector.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// "DLL!name" for every line of the import section of `objdump -p`.
std::set<std::string> ObjdumpImports()
{
    const std::wstring path = kelttest::EnvironmentPath(L"KELT_FAULTS_OBJDUMP");
    std::ifstream file(kelttest::Narrow(path));
    std::set<std::string> imports;
    std::string line;
    std::string dll;
    bool inImports = false;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.find("The Import Tables") != std::string::npos) {
            inImports = true;
            continue;
        }
        if (line.find("The Export Tables") != std::string::npos || line.find("PE File Base Relocations") == 0)
            inImports = false;
        if (!inImports)
            continue;
        const std::size_t dllName = line.find("DLL Name: ");
        if (dllName != std::string::npos) {
            dll = line.substr(dllName + 10);
            continue;
        }
        // binutils 2.40: "\t52ed8\t 1032  AdjustTokenPrivileges" (address,
        // decimal hint, name); 2.44: "\t0005d828  <none>  001f  AdjustTokenPrivileges"
        // (address, ordinal, hexadecimal hint, name).
        std::istringstream fields(line);
        std::vector<std::string> words;
        for (std::string word; fields >> word;)
            words.push_back(word);
        const auto hex = [](const std::string& text) {
            return !text.empty() && text.find_first_not_of("0123456789abcdef") == std::string::npos;
        };
        const auto decimal = [](const std::string& text) {
            return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
        };
        std::string name;
        if (words.size() == 3 && hex(words[0]) && decimal(words[1]))
            name = words[2];
        else if (words.size() == 4 && hex(words[0]) && (words[1] == "<none>" || decimal(words[1])) && hex(words[2]))
            name = words[3];
        if (dll.empty() || name.empty())
            continue;
        imports.insert(dll + "!" + name);
    }
    return imports;
}

std::string NameOf(const std::string& import)
{
    return import.substr(import.find('!') + 1);
}

TEST(ImportTable, NamesEveryImportOfTheBuiltDll)
{
    const std::set<std::string> objdump = ObjdumpImports();
    ASSERT_GT(objdump.size(), 50u) << "no import read from the objdump output";

    const HMODULE module = keltfaults::InjectedModule();
    ASSERT_NE(module, nullptr) << "keltinst.dll could not be loaded, or imports a function the table lacks";
    const std::vector<std::string> loaded = keltfaults::ModuleImports(module);
    EXPECT_EQ(std::set<std::string>(loaded.begin(), loaded.end()), objdump)
        << "the injector reads another import table than objdump";

    std::set<std::string> importedNames;
    for (const std::string& import : objdump) {
        importedNames.insert(NameOf(import));
        EXPECT_NE(keltfaults::FindImport(NameOf(import).c_str()), nullptr)
            << import << " is imported, and the injector's table does not say how it fails";
    }
    std::set<std::string> tableNames;
    std::string failable;
    for (const keltfaults::ImportEntry& entry : keltfaults::ImportTable()) {
        EXPECT_TRUE(tableNames.insert(entry.name).second) << entry.name << " is twice in the table";
        // The linked runtime's own imports differ between the toolchains of the
        // two releases; every other entry is imported by both.
        if (entry.family != keltfaults::Family::Runtime) {
            EXPECT_EQ(importedNames.count(entry.name), 1u) << entry.name << " is in the table, but no longer imported";
        }
        if (!keltfaults::CanFail(entry))
            EXPECT_NE(entry.why, nullptr) << entry.name << " is not failed, and the table does not say why";
        else
            EXPECT_NE(entry.thunk, nullptr) << entry.name << " can fail, but is not redirected";
        // Those that can fail and that an export's path of a test reaches.
        if (keltfaults::CanFail(entry) && entry.why == nullptr)
            failable += std::string(entry.name) + "\n";
    }
    // For the check that the layer's executables together fail each of them.
    if (_wgetenv(L"KELT_FAULTS_FAILABLE") != nullptr) {
        const std::wstring path = kelttest::EnvironmentPath(L"KELT_FAULTS_FAILABLE");
        CreateDirectoryW(path.substr(0, path.rfind(L'\\')).c_str(), nullptr);
        EXPECT_TRUE(kelttest::WriteFileBytes(path, failable)) << "cannot write the list of functions that can fail";
    }
}

// The thunks fail the way the table says and pass everything else through.
TEST(ImportTable, ThunksFailAsTheirFamilyAndPairWhatTheyGive)
{
    const HMODULE module = keltfaults::InjectedModule();
    ASSERT_NE(module, nullptr);
    const keltfaults::ImportEntry* open = keltfaults::FindImport("RegOpenKeyExW");
    ASSERT_NE(open, nullptr);
    const auto openKey = reinterpret_cast<decltype(&RegOpenKeyExW)>(open->thunk);
    const auto closeKey = reinterpret_cast<decltype(&RegCloseKey)>(keltfaults::FindImport("RegCloseKey")->thunk);

    // Call 1 fails as the registry does, without touching the registry.
    keltfaults::StartRecording(1);
    HKEY key = nullptr;
    const LSTATUS failed = openKey(HKEY_LOCAL_MACHINE, L"SOFTWARE", 0, KEY_READ, &key);
    HKEY second = nullptr;
    const LSTATUS opened = openKey(HKEY_LOCAL_MACHINE, L"SOFTWARE", 0, KEY_READ, &second);
    keltfaults::RecordingResult recording = keltfaults::StopRecording();
    EXPECT_EQ(failed, ERROR_ACCESS_DENIED);
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(opened, ERROR_SUCCESS);
    EXPECT_TRUE(recording.fired);
    EXPECT_EQ(recording.failableCalls, 2u);
    ASSERT_EQ(recording.open.size(), 1u) << "the key that was opened is not seen open";
    EXPECT_EQ(recording.open[0].kind, keltfaults::Kind::RegistryKey);

    // A release made to fail still releases, so that the pairing closes.
    keltfaults::StartRecording(1);
    EXPECT_EQ(closeKey(second), ERROR_INVALID_HANDLE);
    recording = keltfaults::StopRecording();
    EXPECT_TRUE(recording.fired);
    HKEY probe = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE", 0, KEY_READ, &probe), ERROR_SUCCESS);
    RegCloseKey(probe);

    // Not recording: straight through, and nothing counted.
    keltfaults::StartRecording(0);
    keltfaults::StopRecording();
    HKEY plain = nullptr;
    EXPECT_EQ(openKey(HKEY_LOCAL_MACHINE, L"SOFTWARE", 0, KEY_READ, &plain), ERROR_SUCCESS);
    RegCloseKey(plain);

    // A failed allocation sets errno; a failed Win32 call its last error.
    const auto allocate = reinterpret_cast<decltype(&malloc)>(keltfaults::FindImport("malloc")->thunk);
    const auto attributes =
        reinterpret_cast<decltype(&GetFileAttributesW)>(keltfaults::FindImport("GetFileAttributesW")->thunk);
    keltfaults::StartRecording(1);
    errno = 0;
    void* memory = allocate(16);
    const int allocationErrno = errno;
    keltfaults::StopRecording();
    EXPECT_EQ(memory, nullptr);
    EXPECT_EQ(allocationErrno, ENOMEM);
    keltfaults::StartRecording(1);
    SetLastError(0);
    const DWORD attribute = attributes(L"C:\\windows");
    const DWORD lastError = GetLastError();
    keltfaults::StopRecording();
    EXPECT_EQ(attribute, INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(lastError, static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

}  // namespace
