/*
 * Puts the registry keys, files, services and test device that the driver exports change into a
 * known state, and reads them back as an Effect, a map from item name to text by which runs are
 * compared. Prepare comes before Read: it creates the scene's set on first use and afterwards only
 * resets it, so that all runs of a row share the same paths and item names.
 */
#include "faults/driver_scenes.h"

#include "common/engine.h"
#include "common/test_files.h"
#include "faults/injector.h"
#include "frame/handles.h"
#include "test_devices.h"

#include <windows.h>
#include <setupapi.h>

namespace keltfaults {

namespace {

constexpr wchar_t kDeviceInstance[] = L"ROOT\\KELTTEST\\0001";
constexpr wchar_t kDeviceHardwareId[] = L"KeltFaults\\FilterDevice";

std::string FileText(const std::wstring& path)
{
    // Checked first, so that a missing file reads as kAbsent and not as an empty file.
    if (!kelttest::FileExists(path))
        return kAbsent;
    const std::vector<unsigned char> bytes = kelttest::ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// One item for each value of the key, and one for the key itself.
void AddKeyValues(Effect& effect, const std::string& item, const std::wstring& path)
{
    effect[item] = RegistryKeyText(HKEY_LOCAL_MACHINE, path);
    for (const wchar_t* name : {L"Installed", L"Included", L"Undecorated"})
        effect[item + "\\" + Utf8(name)] = RegistryValueText(HKEY_LOCAL_MACHINE, path, name);
}

std::string ListText(const kelttest::RegistryData& data)
{
    std::wstring shown = data;
    // Makes the terminators visible: other\0keltflt\0\0 reads other|keltflt||, so a lost final
    // null shows as a difference.
    for (wchar_t& c : shown)
        if (c == L'\0')
            c = L'|';
    return Utf8(shown);
}

BOOL WINAPI AcceptClassInstallParams(HDEVINFO, PSP_DEVINFO_DATA, PSP_CLASSINSTALL_HEADER header, DWORD size)
{
    if (header == nullptr || size < sizeof(SP_CLASSINSTALL_HEADER)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

}  // namespace

void StandInForWineStubs()
{
    if (!kelttest::RunsOnWine())
        return;
    const std::vector<ImportEntry>& table = ImportTable();
    const ImportEntry* entry = FindImport("SetupDiSetClassInstallParamsW");
    // The second argument is the entry's index in the table, here its distance from the first
    // element.
    if (entry != nullptr && entry->bind != nullptr)
        entry->bind(reinterpret_cast<void*>(&AcceptClassInstallParams), static_cast<std::size_t>(entry - table.data()));
}

kelttest::InfSet& InstallScene::Set()
{
    // Made at the first call and not with the scene: the rows construct their scenes during static
    // initialisation, before main.
    if (!set_)
        set_ = std::make_unique<kelttest::InfSet>();
    return *set_;
}

void InstallScene::Prepare()
{
    kelttest::InfSet& set = Set();
    // The set outlives a run, so what the last run installed goes first. On a first run there is
    // nothing to delete, hence no check of the results.
    RemoveService(set.ServiceName());
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, set.RegistryKey().c_str());
    DeleteFileW(set.TargetFile(L"payload.txt").c_str());
}

Effect InstallScene::Read() const
{
    // Needs an earlier Prepare, which creates the set.
    const kelttest::InfSet& set = *set_;
    Effect effect{
        {"file payload.txt", FileText(set.TargetFile(L"payload.txt"))},
        {"service " + Utf8(set.ServiceName()), ServiceText(set.ServiceName())},
    };
    AddKeyValues(effect, "registry HKLM\\" + Utf8(set.RegistryKey()), set.RegistryKey());
    return effect;
}

void RemovalScene::Prepare()
{
    // The INF is written once; the lists, the binary and the marker value are restored each time,
    // since a removal deletes them.
    if (!scene_) {
        scene_ = std::make_unique<kelttest::CleanupScene>();
        infPath_ = scene_->WriteInf(L"keltflt.inf", scene_->StandardInfText());
    }
    // The length is passed because a plain literal would end at its first null: 5 + 1 + 7 + 2 = 15
    // characters.
    scene_->SetList(L"Class", L"UpperFilters", std::wstring(L"other\0keltflt\0\0", 15));
    scene_->SetList(L"Device", L"LowerFilters", std::wstring(L"keltflt\0\0", 9));
    scene_->PlaceBinary();
    installer::UniqueHkey marker;
    // A failed ASSERT returns from here at once, leaving the scene half made; the caller has to
    // look for fatal failures before it runs the export.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, scene_->KeyPath(L"Marker").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, marker.put(), nullptr),
              ERROR_SUCCESS);
    const wchar_t yes[] = L"yes";
    ASSERT_EQ(RegSetValueExW(marker.get(), L"Installed", 0, REG_SZ, reinterpret_cast<const BYTE*>(yes), sizeof yes),
              ERROR_SUCCESS);
    if (withDevice_) {
        // The instance ID is the same in each run, so a device that the last run left has to go
        // before it is created again.
        kelttest::RemoveTestDevices();
        ASSERT_TRUE(kelttest::CreateTestDevice(kDeviceInstance, {kDeviceHardwareId}));
    }
}

std::wstring RemovalScene::HardwareId() const
{
    return kDeviceHardwareId;
}

Effect RemovalScene::Read() const
{
    Effect effect{
        {"registry Class\\UpperFilters", ListText(scene_->List(L"Class", L"UpperFilters"))},
        {"registry Device\\LowerFilters", ListText(scene_->List(L"Device", L"LowerFilters"))},
        {"registry Marker\\Installed", RegistryValueText(HKEY_LOCAL_MACHINE, scene_->KeyPath(L"Marker"), L"Installed")},
        {"file keltflt.sys", FileText(scene_->BinaryPath())},
    };
    if (withDevice_)
        effect["device " + Utf8(kDeviceInstance)] = kelttest::DevicePresent(kDeviceInstance) ? "present" : kAbsent;
    return effect;
}

}  // namespace keltfaults
