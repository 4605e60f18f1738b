/*
 * Creates, finds and removes root-enumerated devices through SetupAPI. Creation builds the device
 * in an empty device list, stores its IDs and then registers it. Lookup and removal share one walk
 * over the present devices and differ in the function they pass to it.
 */
#include "test_devices.h"

#include "frame/handles.h"

#include <windows.h>
#include <setupapi.h>

namespace kelttest {

namespace {

// A device class of the tests' own.
const GUID kTestClass = {0x6d1b8f42, 0x3c57, 0x4e0a, {0x9b, 0x21, 0x5a, 0x7e, 0x40, 0xc3, 0x18, 0x6f}};
constexpr wchar_t kTestEnumerator[] = L"ROOT\\KELTTEST\\";

// Ends each string with a null and the list with one more: {"A", "B"} becomes A, null, B, null,
// null, five characters in all.
std::wstring MultiString(const std::vector<std::wstring>& strings)
{
    std::wstring value;
    for (const std::wstring& s : strings)
        value += s + L'\0';
    value.push_back(L'\0');
    return value;
}

bool SetIdList(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property, const std::vector<std::wstring>& ids)
{
    if (ids.empty())
        return true;
    const std::wstring value = MultiString(ids);
    // The size is in bytes and has to cover both closing nulls, which value.size() counts because
    // they were added as characters.
    return SetupDiSetDeviceRegistryPropertyW(set, &device, property, reinterpret_cast<const BYTE*>(value.data()),
                                             static_cast<DWORD>(value.size() * sizeof(wchar_t)));
}

template <typename Visit>
void ForEachPresentDevice(Visit visit)
{
    const installer::UniqueDevInfo set(
        SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT));
    if (!set)
        return;
    SP_DEVINFO_DATA device = {};
    // SetupAPI checks cbSize to tell the structure's version and refuses the call when it is not
    // set.
    device.cbSize = sizeof(device);
    for (DWORD index = 0; SetupDiEnumDeviceInfo(set.get(), index, &device); ++index) {
        wchar_t id[512] = {};
        if (SetupDiGetDeviceInstanceIdW(set.get(), &device, id, 512, nullptr))
            visit(set.get(), device, std::wstring(id));
    }
}

}  // namespace

bool CreateTestDevice(const std::wstring& instanceId, const std::vector<std::wstring>& hardwareIds,
                      const std::vector<std::wstring>& compatibleIds)
{
    const installer::UniqueDevInfo set(SetupDiCreateDeviceInfoList(&kTestClass, nullptr));
    if (!set)
        return false;
    SP_DEVINFO_DATA device = {};
    device.cbSize = sizeof(device);
    // The instance ID is given in full, so the flags are 0 and no ID is generated. The chain stops
    // at the first failure, so the device is registered only once its ID lists are in place.
    return SetupDiCreateDeviceInfoW(set.get(), instanceId.c_str(), &kTestClass, nullptr, nullptr, 0, &device) &&
           SetIdList(set.get(), device, SPDRP_HARDWAREID, hardwareIds) &&
           SetIdList(set.get(), device, SPDRP_COMPATIBLEIDS, compatibleIds) &&
           SetupDiRegisterDeviceInfo(set.get(), &device, 0, nullptr, nullptr, nullptr);
}

bool DevicePresent(const std::wstring& instanceId)
{
    bool present = false;
    ForEachPresentDevice([&](HDEVINFO, SP_DEVINFO_DATA&, const std::wstring& id) {
        // Device instance IDs do not depend on case, so the comparison ignores it.
        if (_wcsicmp(id.c_str(), instanceId.c_str()) == 0)
            present = true;
    });
    return present;
}

void RemoveTestDevices()
{
    ForEachPresentDevice([](HDEVINFO set, SP_DEVINFO_DATA& device, const std::wstring& id) {
        // The prefix ends in a backslash, so ROOT\KELTTEST2\0000 would not match.
        if (_wcsnicmp(id.c_str(), kTestEnumerator, wcslen(kTestEnumerator)) == 0)
            SetupDiRemoveDevice(set, &device);
    });
}

}  // namespace kelttest
