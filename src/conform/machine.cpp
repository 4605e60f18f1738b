#include "machine.h"

#include "installer.h"
#include "platform.h"

#include "core/product_code.h"
#include "core/scenario.h"
#include "win32/handles.h"

#include <msi.h>
#include <setupapi.h>

#include <algorithm>
#include <cwchar>

namespace keltconform {

using keltinst::core::JournalItem;
using keltinst::win32::UniqueDevInfo;
using keltinst::win32::UniqueScHandle;

namespace {

// {8F2B6C1E-3A4D-4E5F-9B7A-1C2D3E4F5A6B}: the kit's own device setup class.
constexpr GUID kKitClass = {0x8F2B6C1E, 0x3A4D, 0x4E5F, {0x9B, 0x7A, 0x1C, 0x2D, 0x3E, 0x4F, 0x5A, 0x6B}};

// Ordinal comparison that ignores case and does not depend on the user's locale. The -1 lengths
// make it read both strings up to their terminators.
bool EqualIds(const wchar_t* a, const std::wstring& b)
{
    return CompareStringOrdinal(a, -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// Whether one of the device's hardware IDs is hardwareId.
bool HasHardwareId(HDEVINFO set, SP_DEVINFO_DATA& device, const std::wstring& hardwareId)
{
    // The buffer starts zeroed and the call is told it is two characters shorter, 8188 of 8192
    // bytes. Two nulls therefore remain at the end even if the stored list lacks its own, and the
    // walk below must stop. A list that does not fit makes the call fail and counts as no match.
    wchar_t ids[4096] = {};
    DWORD type = 0;
    if (!SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_HARDWAREID, &type, reinterpret_cast<BYTE*>(ids),
                                           sizeof ids - 2 * sizeof(wchar_t), nullptr))
        return false;
    // The IDs lie end to end, each with its own null, and an empty string ends the list. For A,
    // null, B, null, null the pointer visits A, then B, then stops.
    for (const wchar_t* id = ids; *id != L'\0'; id += wcslen(id) + 1) {
        if (EqualIds(id, hardwareId))
            return true;
    }
    return false;
}


// Removes one product of the kit with its own package's removal; the engine's
// log goes into logFolder.
bool RemoveProduct(const std::wstring& code, const std::wstring& logFolder, std::wstring& problem)
{
    if (MsiQueryProductStateW(code.c_str()) != INSTALLSTATE_DEFAULT)
        return true;
    const std::wstring log = logFolder + L"\\cleanup-" + code + L".log";
    unsigned rc = 0;
    std::wstring ended;
    const bool ran = RemoveInstalledProduct(code, log, keltinst::core::kScenarioDefaultStepSeconds, rc, ended);
    if (MsiQueryProductStateW(code.c_str()) != INSTALLSTATE_DEFAULT)
        return true;
    problem = L"product " + code + L" is still installed: its removal " +
              (ran ? L"gave " + std::to_wstring(rc) : ended) + L" (log " + log + L")";
    return false;
}


// Whether key is one component's key below the engine's components key.
bool IsComponentKey(const std::wstring& key)
{
    const std::wstring components = std::wstring(keltinst::core::kEngineComponentsKey) + L"\\";
    return key.size() > components.size() &&
           CompareStringOrdinal(key.c_str(), static_cast<int>(components.size()), components.c_str(),
                                static_cast<int>(components.size()), TRUE) == CSTR_EQUAL;
}

// A component's key that was not there before the run holds only what the
// run's installs wrote: one value for each product that holds the component,
// named by its packed code. The engine writes it when it processes the
// components, long before the product is registered (a major upgrade removes
// the old version in between), so a run ended in that stretch leaves the
// value of a product that no removal knows. Once none of the journal's
// products is installed, their values go; a value of any other product stays,
// and with it the key.
void RemoveComponentRecords(const SavedItem& component, const std::vector<SavedItem>& items,
                            std::vector<std::wstring>& problems)
{
    for (const SavedItem& item : items) {
        if (item.kind != SavedItem::Kind::Product)
            continue;
        const std::wstring name = keltinst::core::PackProductCode(item.path);
        const DWORD rc = DeleteValue(component.view, component.path, name);
        if (rc != ERROR_SUCCESS)
            problems.push_back(L"value " + component.path + L" " + name + L" not deleted (" + std::to_wstring(rc) +
                               L")");
    }
}

}  // namespace

ServiceState QueryServiceState(const std::wstring& name)
{
    UniqueScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager)
        return ServiceState::Other;
    UniqueScHandle service(OpenServiceW(manager.get(), name.c_str(), SERVICE_QUERY_STATUS));
    if (!service)
        return GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST ? ServiceState::Absent : ServiceState::Other;
    SERVICE_STATUS status = {};
    if (!QueryServiceStatus(service.get(), &status))
        return ServiceState::Other;
    if (status.dwCurrentState == SERVICE_STOPPED)
        return ServiceState::Stopped;
    if (status.dwCurrentState == SERVICE_RUNNING)
        return ServiceState::Running;
    return ServiceState::Other;
}

const wchar_t* ServiceStateName(ServiceState state)
{
    switch (state) {
    case ServiceState::Absent:
        return L"absent";
    case ServiceState::Stopped:
        return L"stopped";
    case ServiceState::Running:
        return L"running";
    case ServiceState::Other:
        break;
    }
    return L"pending or unreadable";
}

// Polls ten times a second: 15 seconds make up to 150 further queries, and 0 seconds means one
// query and no wait. It returns the last state seen, so the caller has to compare it with the
// wanted one.
ServiceState WaitServiceState(const std::wstring& name, ServiceState wanted, int seconds)
{
    ServiceState state = QueryServiceState(name);
    for (int i = 0; i < seconds * 10 && state != wanted; ++i) {
        Sleep(100);
        state = QueryServiceState(name);
    }
    return state;
}

DWORD StartServiceByName(const std::wstring& name)
{
    UniqueScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager)
        return GetLastError();
    UniqueScHandle service(OpenServiceW(manager.get(), name.c_str(), SERVICE_START));
    if (!service)
        return GetLastError();
    return StartServiceW(service.get(), 0, nullptr) ? ERROR_SUCCESS : GetLastError();
}

DWORD StopServiceByName(const std::wstring& name)
{
    UniqueScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager)
        return GetLastError();
    UniqueScHandle service(OpenServiceW(manager.get(), name.c_str(), SERVICE_STOP));
    if (!service)
        return GetLastError();
    SERVICE_STATUS status = {};
    return ControlService(service.get(), SERVICE_CONTROL_STOP, &status) ? ERROR_SUCCESS : GetLastError();
}

namespace {

// A DACL's ACEs are at most 64 KiB in all (an ACL's size is a 16-bit count).
constexpr DWORD kServiceSecurityMaxBytes = 64 * 1024;

// Whether ace is the kit's own: everyone denied exactly SERVICE_QUERY_CONFIG.
bool IsKitDenial(const void* ace, PSID everyone)
{
    const auto* header = static_cast<const ACE_HEADER*>(ace);
    if (header->AceType != ACCESS_DENIED_ACE_TYPE)
        return false;
    const auto* denied = static_cast<const ACCESS_DENIED_ACE*>(ace);
    return denied->Mask == SERVICE_QUERY_CONFIG &&
           EqualSid(const_cast<DWORD*>(&denied->SidStart), everyone);
}

}  // namespace

DWORD DenyServiceConfigQuery(const std::wstring& name, bool deny)
{
    UniqueScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager)
        return GetLastError();
    UniqueScHandle service(OpenServiceW(manager.get(), name.c_str(), READ_CONTROL | WRITE_DAC));
    if (!service)
        return GetLastError();

    std::vector<BYTE> current(4096);
    DWORD needed = 0;
    if (!QueryServiceObjectSecurity(service.get(), DACL_SECURITY_INFORMATION, current.data(),
                                    static_cast<DWORD>(current.size()), &needed)) {
        const DWORD rc = GetLastError();
        if (rc != ERROR_INSUFFICIENT_BUFFER || needed > kServiceSecurityMaxBytes)
            return rc;
        current.resize(needed);
        if (!QueryServiceObjectSecurity(service.get(), DACL_SECURITY_INFORMATION, current.data(), needed, &needed))
            return GetLastError();
    }
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    if (!GetSecurityDescriptorDacl(current.data(), &present, &dacl, &defaulted))
        return GetLastError();
    // A service without a DACL grants everything to everyone: no list to add
    // the denial to without changing what else it grants.
    if (!present || dacl == nullptr)
        return ERROR_INVALID_SECURITY_DESCR;

    BYTE everyone[SECURITY_MAX_SID_SIZE] = {};
    DWORD everyoneSize = sizeof everyone;
    if (!CreateWellKnownSid(WinWorldSid, nullptr, everyone, &everyoneSize))
        return GetLastError();

    // The denial comes first, where it holds against every grant after it; the
    // service's other entries follow as they were, without an earlier denial
    // of the kit's.
    const DWORD deniedSize = static_cast<DWORD>(sizeof(ACCESS_DENIED_ACE) - sizeof(DWORD)) + GetLengthSid(everyone);
    const DWORD size = dacl->AclSize + deniedSize;
    if (size > kServiceSecurityMaxBytes - 4)
        return ERROR_INVALID_ACL;
    std::vector<BYTE> list(size);
    auto* changed = reinterpret_cast<PACL>(list.data());
    const DWORD revision = dacl->AclRevision == ACL_REVISION_DS ? ACL_REVISION_DS : ACL_REVISION;
    if (!InitializeAcl(changed, size, revision))
        return GetLastError();
    if (deny && !AddAccessDeniedAce(changed, revision, SERVICE_QUERY_CONFIG, everyone))
        return GetLastError();
    for (DWORD index = 0; index < dacl->AceCount; ++index) {
        void* ace = nullptr;
        if (!GetAce(dacl, index, &ace))
            return GetLastError();
        if (IsKitDenial(ace, everyone))
            continue;
        if (!AddAce(changed, revision, MAXDWORD, ace, static_cast<const ACE_HEADER*>(ace)->AceSize))
            return GetLastError();
    }

    SECURITY_DESCRIPTOR descriptor = {};
    if (!InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor, TRUE, changed, FALSE))
        return GetLastError();
    return SetServiceObjectSecurity(service.get(), DACL_SECURITY_INFORMATION, &descriptor) ? ERROR_SUCCESS
                                                                                            : GetLastError();
}

bool RemoveService(const std::wstring& name)
{
    {
        UniqueScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
        if (!manager)
            return false;
        UniqueScHandle service(OpenServiceW(manager.get(), name.c_str(), SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE));
        if (!service)
            return GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST;
        SERVICE_STATUS status = {};
        ControlService(service.get(), SERVICE_CONTROL_STOP, &status);
        for (int i = 0; i < 100; ++i) {
            if (!QueryServiceStatus(service.get(), &status) || status.dwCurrentState == SERVICE_STOPPED)
                break;
            Sleep(100);
        }
        DeleteService(service.get());
    }
    return WaitServiceState(name, ServiceState::Absent, 15) == ServiceState::Absent;
}

DWORD AddKitDevice(const std::wstring& hardwareId)
{
    UniqueDevInfo set(SetupDiCreateDeviceInfoList(&kKitClass, nullptr));
    if (!set)
        return GetLastError();
    SP_DEVINFO_DATA device = {};
    device.cbSize = sizeof device;
    if (!SetupDiCreateDeviceInfoW(set.get(), L"KELTCONFORM", &kKitClass, nullptr, nullptr, DICD_GENERATE_ID, &device))
        return GetLastError();
    std::wstring ids = hardwareId;
    ids.append(2, L'\0');
    if (!SetupDiSetDeviceRegistryPropertyW(set.get(), &device, SPDRP_HARDWAREID,
                                           reinterpret_cast<const BYTE*>(ids.data()),
                                           static_cast<DWORD>(ids.size() * sizeof(wchar_t))) ||
        !SetupDiRegisterDeviceInfo(set.get(), &device, 0, nullptr, nullptr, nullptr)) {
        const DWORD error = GetLastError();
        SetupDiDeleteDeviceInfo(set.get(), &device);
        return error == ERROR_SUCCESS ? ERROR_GEN_FAILURE : error;
    }
    return ERROR_SUCCESS;
}

bool DevicePresent(const std::wstring& hardwareId)
{
    UniqueDevInfo set(SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT));
    if (!set)
        return false;
    SP_DEVINFO_DATA device = {};
    device.cbSize = sizeof device;
    for (DWORD index = 0; index < 65536 && SetupDiEnumDeviceInfo(set.get(), index, &device); ++index) {
        if (HasHardwareId(set.get(), device, hardwareId))
            return true;
    }
    return false;
}

bool RemoveKitDevices(const std::wstring& hardwareId, std::wstring& problem)
{
    // One device at a time, each from a fresh list: a removal may take the
    // device out of the list it was found in, and the next index with it.
    for (int round = 0; round < 64; ++round) {
        UniqueDevInfo set(SetupDiGetClassDevsW(&kKitClass, nullptr, nullptr, 0));
        if (!set) {
            problem = L"device " + hardwareId + L" could not be removed: the kit's class cannot be listed (" +
                      std::to_wstring(GetLastError()) + L")";
            return false;
        }
        SP_DEVINFO_DATA device = {};
        device.cbSize = sizeof device;
        bool found = false;
        for (DWORD index = 0; index < 65536 && SetupDiEnumDeviceInfo(set.get(), index, &device); ++index) {
            if (HasHardwareId(set.get(), device, hardwareId)) {
                found = true;
                break;
            }
        }
        if (!found)
            break;
        if (!SetupDiCallClassInstaller(DIF_REMOVE, set.get(), &device)) {
            problem = L"device " + hardwareId + L" could not be removed: DIF_REMOVE gave " +
                      std::to_wstring(GetLastError());
            return false;
        }
    }
    // The device manager may take a moment to drop a removed device from the present ones.
    for (int i = 0; i < 50; ++i) {
        if (!DevicePresent(hardwareId))
            return true;
        Sleep(100);
    }
    problem = L"device " + hardwareId + L" could not be removed: it is still present 5 s after its removal";
    return false;
}

bool SaveKey(const std::wstring& view, const std::wstring& key, SavedItem& item, std::wstring& problem)
{
    item = SavedItem();
    item.kind = SavedItem::Kind::Key;
    item.view = view;
    item.path = key;
    item.present = KeyExists(view, key);
    if (!item.present) {
        item.made = MissingKeys(view, ParentKey(key), keltinst::core::kJournalMaxMadeLevels);
        return true;
    }
    return SaveKeyTree(view, key, item.keys, problem);
}

bool SaveValue(const std::wstring& view, const std::wstring& key, const std::wstring& name, SavedItem& item,
               std::wstring& problem)
{
    item = SavedItem();
    item.kind = SavedItem::Kind::Value;
    item.view = view;
    item.path = key;
    item.name = name;
    RegistryData data;
    if (!ReadValue(view, key, name, data, keltinst::core::kSavedKeyMaxBytes)) {
        problem = L"value " + key + L" " + name + L" cannot be read whole (at most " +
                  std::to_wstring(keltinst::core::kSavedKeyMaxBytes) + L" bytes)";
        return false;
    }
    item.present = data.present;
    item.value = {name, static_cast<std::uint32_t>(data.type), std::move(data.bytes)};
    if (!item.present)
        item.made = MissingKeys(view, key, keltinst::core::kJournalMaxMadeLevels);
    return true;
}

SavedItem SaveFolder(const std::wstring& path)
{
    SavedItem item;
    item.kind = SavedItem::Kind::Folder;
    item.path = path;
    item.present = PathExists(path);
    if (!item.present)
        item.made = MissingFolders(ParentFolder(path), keltinst::core::kJournalMaxMadeLevels);
    return item;
}

void SaveEngineContainers(const std::vector<std::wstring>& componentCodes, std::vector<SavedItem>& items)
{
    auto container = [&items](const std::wstring& key) {
        if (KeyExists(L"64", key))
            return;
        SavedItem item;
        item.kind = SavedItem::Kind::EmptyKey;
        item.view = L"64";
        item.path = key;
        items.push_back(item);
    };
    // A component's key first: it lies below a container that may go after it.
    for (const std::wstring& code : componentCodes)
        container(std::wstring(keltinst::core::kEngineComponentsKey) + L"\\" + keltinst::core::PackProductCode(code));
    for (const wchar_t* key : keltinst::core::kEngineContainerKeys)
        container(key);
    const std::wstring cache = WindowsFolder() + L"\\Installer";
    if (!PathExists(cache)) {
        SavedItem item;
        item.kind = SavedItem::Kind::EmptyFolder;
        item.path = cache;
        items.push_back(item);
    }
}

bool RestoreItems(const std::vector<SavedItem>& items, const std::wstring& logFolder,
                  std::vector<std::wstring>& problems)
{
    const std::size_t before = problems.size();
    // Products first: their removal may take services and values with it.
    for (const SavedItem& item : items) {
        std::wstring problem;
        if (item.kind == SavedItem::Kind::Product && !RemoveProduct(item.path, logFolder, problem))
            problems.push_back(problem);
    }
    // A cached package of a product still installed is what its removal needs.
    const bool productsRemoved = problems.size() == before;
    for (const SavedItem& item : items) {
        std::wstring problem;
        if (item.kind == SavedItem::Kind::Device && !RemoveKitDevices(item.path, problem))
            problems.push_back(problem);
    }
    for (const SavedItem& item : items) {
        if (item.kind == SavedItem::Kind::Service && !RemoveService(item.path))
            problems.push_back(L"service " + item.path + L" could not be removed");
    }
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        const SavedItem& item = *it;
        if (item.kind == SavedItem::Kind::Value) {
            const RegistryData data{true, item.value.type, item.value.bytes};
            const DWORD rc = item.present ? WriteValue(item.view, item.path, item.name, data)
                                          : DeleteValue(item.view, item.path, item.name);
            if (rc != ERROR_SUCCESS)
                problems.push_back(L"value " + item.path + L" " + item.name + L" not put back (" +
                                   std::to_wstring(rc) + L")");
            else if (!item.present)
                RemoveEmptyKeys(item.view, item.path, item.made);
        } else if (item.kind == SavedItem::Kind::Key) {
            if (item.present) {
                RestoreKeyTree(item.view, item.path, item.keys, problems);
                continue;
            }
            const DWORD rc = DeleteKeyTree(item.view, item.path);
            if (rc != ERROR_SUCCESS)
                problems.push_back(L"key " + item.path + L" not deleted (" + std::to_wstring(rc) + L")");
            else
                RemoveEmptyKeys(item.view, ParentKey(item.path), item.made);
        } else if (item.kind == SavedItem::Kind::Folder && !item.present) {
            // Checked again right before the deletion: a link above the folder
            // would lead it elsewhere (the folder itself, a link, goes alone).
            if (const std::wstring link = LinkOnTheWay(ParentFolder(item.path)); !link.empty())
                problems.push_back(L"folder " + item.path + L" not deleted: " + link + L" on its way is a link");
            else if (!DeleteTree(item.path))
                problems.push_back(L"folder " + item.path + L" could not be deleted");
            else
                RemoveEmptyFolders(ParentFolder(item.path), item.made);
        }
    }
    std::vector<std::wstring> digests;
    for (const SavedItem& item : items) {
        if (item.kind == SavedItem::Kind::CachedFile)
            digests.push_back(item.name);
        else if (item.kind == SavedItem::Kind::Url)
            RemoveUrlCacheEntries(item.path + L":" + item.name + L"/");
    }
    if (productsRemoved && !digests.empty())
        RemoveCachedCopies(digests, problems);
    // What holds another product's registration is not empty, and stays.
    for (const SavedItem& item : items) {
        if (item.kind == SavedItem::Kind::EmptyKey) {
            if (productsRemoved && IsComponentKey(item.path))
                RemoveComponentRecords(item, items, problems);
            RemoveEmptyKeys(item.view, item.path, 1);
        } else if (item.kind == SavedItem::Kind::EmptyFolder) {
            RemoveDirectoryW(item.path.c_str());
        }
    }
    return problems.size() == before;
}

}  // namespace keltconform
