#include "machine.h"

#include "win32/handles.h"

#include <msi.h>
#include <setupapi.h>

#include <algorithm>
#include <cwchar>
#include <memory>
#include <new>

namespace keltconform {

using keltinst::win32::UniqueAlgorithm;
using keltinst::win32::UniqueDevInfo;
using keltinst::win32::UniqueFile;
using keltinst::win32::UniqueFind;
using keltinst::win32::UniqueHash;
using keltinst::win32::UniqueHkey;
using keltinst::win32::UniqueScHandle;

namespace {

// {8F2B6C1E-3A4D-4E5F-9B7A-1C2D3E4F5A6B}: the kit's own device setup class.
constexpr GUID kKitClass = {0x8F2B6C1E, 0x3A4D, 0x4E5F, {0x9B, 0x7A, 0x1C, 0x2D, 0x3E, 0x4F, 0x5A, 0x6B}};

bool EqualIds(const wchar_t* a, const std::wstring& b)
{
    return CompareStringOrdinal(a, -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// Whether one of the device's hardware IDs is hardwareId.
bool HasHardwareId(HDEVINFO set, SP_DEVINFO_DATA& device, const std::wstring& hardwareId)
{
    wchar_t ids[4096] = {};
    DWORD type = 0;
    if (!SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_HARDWAREID, &type, reinterpret_cast<BYTE*>(ids),
                                           sizeof ids - 2 * sizeof(wchar_t), nullptr))
        return false;
    for (const wchar_t* id = ids; *id != L'\0'; id += wcslen(id) + 1) {
        if (EqualIds(id, hardwareId))
            return true;
    }
    return false;
}

constexpr std::size_t kMaxValueBytes = 1u << 20;
constexpr std::size_t kMaxJournalBytes = 8u << 20;
constexpr std::size_t kMaxKeyValues = 4096;

bool SplitKey(const std::wstring& key, HKEY& root, std::wstring& subKey)
{
    const std::size_t slash = key.find(L'\\');
    const std::wstring rootName = key.substr(0, slash);
    if (rootName == L"HKLM")
        root = HKEY_LOCAL_MACHINE;
    else if (rootName == L"HKCU")
        root = HKEY_CURRENT_USER;
    else
        return false;
    subKey = slash == std::wstring::npos ? std::wstring() : key.substr(slash + 1);
    return true;
}

REGSAM ViewFlag(const std::wstring& view)
{
    return view == L"32" ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
}

DWORD OpenKey(const std::wstring& view, const std::wstring& key, REGSAM access, UniqueHkey& out)
{
    HKEY root = nullptr;
    std::wstring subKey;
    if (!SplitKey(key, root, subKey))
        return ERROR_INVALID_PARAMETER;
    return static_cast<DWORD>(RegOpenKeyExW(root, subKey.c_str(), 0, access | ViewFlag(view), out.put()));
}

int HexDigit(wchar_t c)
{
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'a' && c <= L'f')
        return c - L'a' + 10;
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    return -1;
}

std::wstring HexOf(const std::uint8_t* bytes, std::size_t size)
{
    static const wchar_t digits[] = L"0123456789abcdef";
    std::wstring text;
    text.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 15]);
    }
    return text;
}

bool BytesOfHex(const std::wstring& text, std::vector<std::uint8_t>& bytes)
{
    if (text.size() % 2 != 0)
        return false;
    bytes.clear();
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = HexDigit(text[i]);
        const int low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return true;
}

std::wstring HexOfText(const std::wstring& text)
{
    return HexOf(reinterpret_cast<const std::uint8_t*>(text.data()), text.size() * sizeof(wchar_t));
}

bool TextOfHex(const std::wstring& hex, std::wstring& text)
{
    std::vector<std::uint8_t> bytes;
    if (!BytesOfHex(hex, bytes) || bytes.size() % 2 != 0)
        return false;
    text.assign(bytes.size() / 2, L'\0');
    std::copy(bytes.begin(), bytes.end(), reinterpret_cast<std::uint8_t*>(text.data()));
    return true;
}

std::vector<std::wstring> SplitTabs(const std::wstring& line)
{
    std::vector<std::wstring> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t tab = line.find(L'\t', start);
        fields.push_back(line.substr(start, tab == std::wstring::npos ? std::wstring::npos : tab - start));
        if (tab == std::wstring::npos)
            return fields;
        start = tab + 1;
    }
}

std::wstring DataLine(const RegistryData& data)
{
    return std::to_wstring(data.type) + L"\t" + HexOf(data.bytes.data(), data.bytes.size());
}

bool DataOfFields(const std::wstring& type, const std::wstring& hex, RegistryData& data)
{
    if (type.empty() || type.size() > 10 || !std::all_of(type.begin(), type.end(), iswdigit))
        return false;
    data.present = true;
    data.type = static_cast<DWORD>(std::wcstoul(type.c_str(), nullptr, 10));
    return BytesOfHex(hex, data.bytes);
}

bool ReadAllValues(const std::wstring& view, const std::wstring& key,
                   std::vector<std::pair<std::wstring, RegistryData>>& values)
{
    UniqueHkey handle;
    if (OpenKey(view, key, KEY_READ, handle) != ERROR_SUCCESS)
        return false;
    values.clear();
    for (DWORD index = 0; index < kMaxKeyValues; ++index) {
        wchar_t name[16384];
        DWORD nameLength = 16384;
        DWORD type = 0;
        DWORD size = 0;
        LONG rc = RegEnumValueW(handle.get(), index, name, &nameLength, nullptr, &type, nullptr, &size);
        if (rc == ERROR_NO_MORE_ITEMS)
            break;
        if (rc != ERROR_SUCCESS)
            return false;
        RegistryData data;
        if (!ReadValue(view, key, std::wstring(name, nameLength), data))
            return false;
        values.emplace_back(std::wstring(name, nameLength), std::move(data));
    }
    return true;
}

// Removes one product of the kit with its own package's removal; the engine's
// log goes into logFolder.
bool RemoveProduct(const std::wstring& code, const std::wstring& logFolder, std::wstring& problem)
{
    if (MsiQueryProductStateW(code.c_str()) != INSTALLSTATE_DEFAULT)
        return true;
    MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr);
    const std::wstring log = logFolder + L"\\cleanup-" + code + L".log";
    MsiEnableLogW(INSTALLLOGMODE_VERBOSE | INSTALLLOGMODE_INFO | INSTALLLOGMODE_WARNING | INSTALLLOGMODE_ERROR |
                      INSTALLLOGMODE_ACTIONSTART | INSTALLLOGMODE_ACTIONDATA | INSTALLLOGMODE_PROPERTYDUMP |
                      INSTALLLOGMODE_USER | INSTALLLOGMODE_COMMONDATA | INSTALLLOGMODE_FATALEXIT,
                  log.c_str(), 0);
    const UINT rc = MsiConfigureProductExW(code.c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT, L"");
    MsiEnableLogW(0, nullptr, 0);
    if (MsiQueryProductStateW(code.c_str()) != INSTALLSTATE_DEFAULT)
        return true;
    problem = L"product " + code + L" is still installed: its removal gave " + std::to_wstring(rc) + L" (log " +
              log + L")";
    return false;
}

// Sorted as the file system and the registry compare names: without regard to case.
void SortNoCase(std::vector<std::wstring>& names)
{
    std::sort(names.begin(), names.end(), [](const std::wstring& a, const std::wstring& b) {
        return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                                    TRUE) == CSTR_LESS_THAN;
    });
}

bool ListFiles(const std::wstring& folder, const std::wstring& relative, int depth, std::vector<std::wstring>& names)
{
    if (depth > 16)
        return false;
    WIN32_FIND_DATAW found = {};
    UniqueFind find(FindFirstFileW((folder + L"\\*").c_str(), &found));
    if (!find)
        return GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..")
            continue;
        const std::wstring path = relative.empty() ? name : relative + L"\\" + name;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
            (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
            if (!ListFiles(folder + L"\\" + name, path, depth + 1, names))
                return false;
            continue;
        }
        if (names.size() >= kMaxListedFiles)
            return false;
        names.push_back(path);
    } while (FindNextFileW(find.get(), &found));
    return GetLastError() == ERROR_NO_MORE_FILES;
}

}  // namespace

std::string ToUtf8(const std::wstring& text)
{
    if (text.empty())
        return {};
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(std::max(size, 0)), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr,
                        nullptr);
    return bytes;
}

std::wstring FromUtf8(const std::string& text)
{
    if (text.empty())
        return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(std::max(size, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

bool ReadFileBytes(const std::wstring& path, std::string& bytes, std::size_t maxBytes)
{
    UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return false;
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(file.get(), &size) || static_cast<unsigned long long>(size.QuadPart) > maxBytes)
        return false;
    bytes.assign(static_cast<std::size_t>(size.QuadPart), '\0');
    DWORD read = 0;
    return bytes.empty() ||
           (ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) && read == bytes.size());
}

bool ReadTextFile(const std::wstring& path, std::wstring& text, std::size_t maxBytes)
{
    std::string bytes;
    if (!ReadFileBytes(path, bytes, maxBytes))
        return false;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        text.assign((bytes.size() - 2) / 2, L'\0');
        std::copy(bytes.begin() + 2, bytes.begin() + 2 + static_cast<std::ptrdiff_t>(text.size() * 2),
                  reinterpret_cast<char*>(text.data()));
        return true;
    }
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        bytes.erase(0, 3);
    const int wide = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()),
                                         nullptr, 0);
    const UINT codePage = (wide > 0 || bytes.empty()) ? CP_UTF8 : CP_ACP;
    const int length = MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    text.assign(static_cast<std::size_t>(std::max(length, 0)), L'\0');
    MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), length);
    return true;
}

bool WriteUtf8File(const std::wstring& path, const std::wstring& text)
{
    // Written beside and moved over the old file: a reader never sees half of it.
    const std::wstring temporary = path + L".new";
    const std::string bytes = ToUtf8(text);
    {
        UniqueFile file(
            CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file)
            return false;
        DWORD written = 0;
        if (!bytes.empty() &&
            (!WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
             written != bytes.size()))
            return false;
        FlushFileBuffers(file.get());
    }
    return MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool FileMd5Text(const std::wstring& path, std::wstring& text, DWORD& error)
{
    text.clear();
    UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) {
        error = GetLastError();
        return false;
    }
    UniqueAlgorithm algorithm;
    UniqueHash hash;
    NTSTATUS status = BCryptOpenAlgorithmProvider(algorithm.put(), BCRYPT_MD5_ALGORITHM, nullptr, 0);
    if (status >= 0)
        status = BCryptCreateHash(algorithm.get(), hash.put(), nullptr, 0, nullptr, 0, 0);
    static constexpr DWORD kPiece = 64 * 1024;
    std::vector<unsigned char> piece(kPiece);
    while (status >= 0) {
        DWORD read = 0;
        if (!ReadFile(file.get(), piece.data(), kPiece, &read, nullptr)) {
            error = GetLastError();
            return false;
        }
        if (read == 0)
            break;
        status = BCryptHashData(hash.get(), piece.data(), read, 0);
    }
    unsigned char digest[16] = {};
    if (status >= 0)
        status = BCryptFinishHash(hash.get(), digest, sizeof digest, 0);
    if (status < 0) {
        error = static_cast<DWORD>(status);
        return false;
    }
    static constexpr wchar_t kHex[] = L"0123456789abcdef";
    for (unsigned char byte : digest) {
        if (byte >= 16)
            text.push_back(kHex[byte >> 4]);
        text.push_back(kHex[byte & 15]);
    }
    return true;
}

bool ReadValue(const std::wstring& view, const std::wstring& key, const std::wstring& name, RegistryData& data)
{
    data = RegistryData();
    UniqueHkey handle;
    if (OpenKey(view, key, KEY_QUERY_VALUE, handle) != ERROR_SUCCESS)
        return true;
    DWORD size = 0;
    DWORD type = 0;
    LONG rc = RegQueryValueExW(handle.get(), name.c_str(), nullptr, &type, nullptr, &size);
    if (rc == ERROR_FILE_NOT_FOUND)
        return true;
    if (rc != ERROR_SUCCESS || size > kMaxValueBytes)
        return false;
    data.bytes.resize(size);
    rc = RegQueryValueExW(handle.get(), name.c_str(), nullptr, &type, data.bytes.empty() ? nullptr : data.bytes.data(),
                          &size);
    if (rc != ERROR_SUCCESS)
        return false;
    data.bytes.resize(size);
    data.type = type;
    data.present = true;
    return true;
}

DWORD WriteValue(const std::wstring& view, const std::wstring& key, const std::wstring& name, const RegistryData& data)
{
    HKEY root = nullptr;
    std::wstring subKey;
    if (!SplitKey(key, root, subKey))
        return ERROR_INVALID_PARAMETER;
    UniqueHkey handle;
    LONG rc = RegCreateKeyExW(root, subKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE | ViewFlag(view), nullptr,
                              handle.put(), nullptr);
    if (rc != ERROR_SUCCESS)
        return static_cast<DWORD>(rc);
    return static_cast<DWORD>(RegSetValueExW(handle.get(), name.c_str(), 0, data.type,
                                             data.bytes.empty() ? nullptr : data.bytes.data(),
                                             static_cast<DWORD>(data.bytes.size())));
}

DWORD DeleteValue(const std::wstring& view, const std::wstring& key, const std::wstring& name)
{
    UniqueHkey handle;
    const DWORD rc = OpenKey(view, key, KEY_SET_VALUE, handle);
    if (rc == ERROR_FILE_NOT_FOUND)
        return ERROR_SUCCESS;
    if (rc != ERROR_SUCCESS)
        return rc;
    const LONG deleted = RegDeleteValueW(handle.get(), name.c_str());
    return deleted == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : static_cast<DWORD>(deleted);
}

bool KeyExists(const std::wstring& view, const std::wstring& key)
{
    UniqueHkey handle;
    return OpenKey(view, key, KEY_QUERY_VALUE, handle) == ERROR_SUCCESS;
}

bool ValueNames(const std::wstring& view, const std::wstring& key, std::vector<std::wstring>& names)
{
    names.clear();
    UniqueHkey handle;
    const DWORD opened = OpenKey(view, key, KEY_QUERY_VALUE, handle);
    if (opened == ERROR_FILE_NOT_FOUND)
        return true;
    std::vector<std::pair<std::wstring, RegistryData>> values;
    if (opened != ERROR_SUCCESS || !ReadAllValues(view, key, values))
        return false;
    for (const auto& value : values)
        names.push_back(value.first);
    SortNoCase(names);
    return true;
}

DWORD DeleteKeyTree(const std::wstring& view, const std::wstring& key)
{
    HKEY root = nullptr;
    std::wstring subKey;
    if (!SplitKey(key, root, subKey) || subKey.empty())
        return ERROR_INVALID_PARAMETER;
    UniqueHkey handle;
    DWORD rc = OpenKey(view, key, KEY_ALL_ACCESS, handle);
    if (rc == ERROR_FILE_NOT_FOUND)
        return ERROR_SUCCESS;
    if (rc != ERROR_SUCCESS)
        return rc;
    rc = static_cast<DWORD>(RegDeleteTreeW(handle.get(), nullptr));
    handle.reset();
    if (rc != ERROR_SUCCESS)
        return rc;
    const LONG deleted = RegDeleteKeyExW(root, subKey.c_str(), ViewFlag(view), 0);
    return deleted == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : static_cast<DWORD>(deleted);
}

bool ValueFromText(const std::wstring& type, const std::wstring& text, RegistryData& data)
{
    data = RegistryData();
    data.present = true;
    auto putText = [&](const std::wstring& value) {
        const auto* begin = reinterpret_cast<const std::uint8_t*>(value.c_str());
        data.bytes.assign(begin, begin + (value.size() + 1) * sizeof(wchar_t));
    };
    if (type == L"sz" || type == L"expand_sz") {
        data.type = type == L"sz" ? REG_SZ : REG_EXPAND_SZ;
        putText(text);
        return true;
    }
    if (type == L"multi_sz") {
        // Entries joined by the two characters \0, as reg.exe takes them.
        data.type = REG_MULTI_SZ;
        std::wstring value;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == L'\\' && i + 1 < text.size() && text[i + 1] == L'0') {
                value.push_back(L'\0');
                ++i;
            } else {
                value.push_back(text[i]);
            }
        }
        value.push_back(L'\0');
        putText(value);
        return true;
    }
    if (type == L"dword") {
        wchar_t* end = nullptr;
        const unsigned long long number = std::wcstoull(text.c_str(), &end, 0);
        if (text.empty() || *end != L'\0' || number > 0xFFFFFFFFull)
            return false;
        data.type = REG_DWORD;
        const DWORD value = static_cast<DWORD>(number);
        const auto* begin = reinterpret_cast<const std::uint8_t*>(&value);
        data.bytes.assign(begin, begin + sizeof value);
        return true;
    }
    if (type == L"binary") {
        data.type = REG_BINARY;
        return BytesOfHex(text, data.bytes);
    }
    return false;
}

std::wstring ValueToText(const RegistryData& data)
{
    if (!data.present)
        return L"absent";
    auto text = [&]() {
        std::wstring value(data.bytes.size() / sizeof(wchar_t), L'\0');
        std::copy(data.bytes.begin(), data.bytes.begin() + static_cast<std::ptrdiff_t>(value.size() * 2),
                  reinterpret_cast<std::uint8_t*>(value.data()));
        return value;
    };
    switch (data.type) {
    case REG_SZ:
    case REG_EXPAND_SZ: {
        std::wstring value = text();
        while (!value.empty() && value.back() == L'\0')
            value.pop_back();
        return (data.type == REG_SZ ? L"sz " : L"expand_sz ") + value;
    }
    case REG_MULTI_SZ: {
        std::wstring value = text();
        while (!value.empty() && value.back() == L'\0')
            value.pop_back();
        std::wstring joined;
        for (wchar_t c : value) {
            if (c == L'\0')
                joined += L"\\0";
            else
                joined.push_back(c);
        }
        return L"multi_sz " + joined;
    }
    case REG_DWORD:
        if (data.bytes.size() == 4) {
            DWORD value = 0;
            std::copy(data.bytes.begin(), data.bytes.end(), reinterpret_cast<std::uint8_t*>(&value));
            return L"dword " + std::to_wstring(value);
        }
        break;
    default:
        break;
    }
    return L"type" + std::to_wstring(data.type) + L" " + HexOf(data.bytes.data(), data.bytes.size());
}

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

bool RemoveKitDevices(const std::wstring& hardwareId)
{
    UniqueDevInfo set(SetupDiGetClassDevsW(&kKitClass, nullptr, nullptr, 0));
    if (!set)
        return GetLastError() == ERROR_SUCCESS;
    bool removed = true;
    SP_DEVINFO_DATA device = {};
    device.cbSize = sizeof device;
    for (DWORD index = 0; index < 65536 && SetupDiEnumDeviceInfo(set.get(), index, &device); ++index) {
        if (HasHardwareId(set.get(), device, hardwareId) &&
            !SetupDiCallClassInstaller(DIF_REMOVE, set.get(), &device))
            removed = false;
    }
    return removed && !DevicePresent(hardwareId);
}

bool PathExists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool DeleteTree(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return true;
    SetFileAttributesW(path.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return ((attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str())) != 0;
    WIN32_FIND_DATAW found = {};
    {
        UniqueFind find(FindFirstFileW((path + L"\\*").c_str(), &found));
        if (find) {
            do {
                const std::wstring name = found.cFileName;
                if (name != L"." && name != L"..")
                    DeleteTree(path + L"\\" + name);
            } while (FindNextFileW(find.get(), &found));
        }
    }
    return RemoveDirectoryW(path.c_str()) != 0;
}

bool FilesBelow(const std::wstring& folder, std::vector<std::wstring>& names)
{
    names.clear();
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return true;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return false;
    if (!ListFiles(folder, L"", 0, names))
        return false;
    SortNoCase(names);
    return true;
}

bool CreateFolders(const std::wstring& path)
{
    if (path.empty() || PathExists(path))
        return true;
    const std::size_t slash = path.find_last_of(L'\\');
    if (slash != std::wstring::npos && slash > 2 && !CreateFolders(path.substr(0, slash)))
        return false;
    return CreateDirectoryW(path.c_str(), nullptr) != 0 || GetLastError() == ERROR_ALREADY_EXISTS;
}

SavedItem SaveKey(const std::wstring& view, const std::wstring& key)
{
    SavedItem item;
    item.kind = SavedItem::Kind::Key;
    item.view = view;
    item.path = key;
    item.present = KeyExists(view, key) && ReadAllValues(view, key, item.values);
    return item;
}

SavedItem SaveValue(const std::wstring& view, const std::wstring& key, const std::wstring& name)
{
    SavedItem item;
    item.kind = SavedItem::Kind::Value;
    item.view = view;
    item.path = key;
    item.name = name;
    ReadValue(view, key, name, item.value);
    item.present = item.value.present;
    return item;
}

bool WriteJournal(const std::wstring& path, const std::vector<SavedItem>& items)
{
    std::wstring text = L"keltconform journal 1\n";
    for (const SavedItem& item : items) {
        const std::wstring state = item.present ? L"present" : L"absent";
        switch (item.kind) {
        case SavedItem::Kind::Key:
            text += L"key\t" + item.view + L"\t" + HexOfText(item.path) + L"\t" + state + L"\n";
            for (const auto& [name, data] : item.values)
                text += L"keyvalue\t" + HexOfText(name) + L"\t" + DataLine(data) + L"\n";
            break;
        case SavedItem::Kind::Value:
            text += L"value\t" + item.view + L"\t" + HexOfText(item.path) + L"\t" + HexOfText(item.name) + L"\t" +
                    state + (item.present ? L"\t" + DataLine(item.value) : std::wstring()) + L"\n";
            break;
        case SavedItem::Kind::Service:
            text += L"service\t" + HexOfText(item.path) + L"\n";
            break;
        case SavedItem::Kind::Folder:
            text += L"folder\t" + HexOfText(item.path) + L"\t" + state + L"\n";
            break;
        case SavedItem::Kind::Product:
            text += L"product\t" + HexOfText(item.path) + L"\n";
            break;
        case SavedItem::Kind::Device:
            text += L"device\t" + HexOfText(item.path) + L"\n";
            break;
        }
    }
    return WriteUtf8File(path, text);
}

bool ReadJournal(const std::wstring& path, std::vector<SavedItem>& items)
{
    items.clear();
    std::wstring text;
    if (!ReadTextFile(path, text, kMaxJournalBytes))
        return false;
    std::size_t start = 0;
    bool first = true;
    while (start < text.size()) {
        const std::size_t end = text.find(L'\n', start);
        const std::wstring line = text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
        start = end == std::wstring::npos ? text.size() : end + 1;
        if (first) {
            if (line != L"keltconform journal 1")
                return false;
            first = false;
            continue;
        }
        const std::vector<std::wstring> f = SplitTabs(line);
        SavedItem item;
        if (f[0] == L"key" && f.size() == 4 && TextOfHex(f[2], item.path)) {
            item.kind = SavedItem::Kind::Key;
            item.view = f[1];
            item.present = f[3] == L"present";
        } else if (f[0] == L"keyvalue" && f.size() == 4 && !items.empty() &&
                   items.back().kind == SavedItem::Kind::Key) {
            std::wstring name;
            RegistryData data;
            if (!TextOfHex(f[1], name) || !DataOfFields(f[2], f[3], data))
                return false;
            items.back().values.emplace_back(std::move(name), std::move(data));
            continue;
        } else if (f[0] == L"value" && (f.size() == 5 || f.size() == 7) && TextOfHex(f[2], item.path) &&
                   TextOfHex(f[3], item.name)) {
            item.kind = SavedItem::Kind::Value;
            item.view = f[1];
            item.present = f[4] == L"present";
            if (item.present && (f.size() != 7 || !DataOfFields(f[5], f[6], item.value)))
                return false;
        } else if (f[0] == L"service" && f.size() == 2 && TextOfHex(f[1], item.path)) {
            item.kind = SavedItem::Kind::Service;
        } else if (f[0] == L"folder" && f.size() == 3 && TextOfHex(f[1], item.path)) {
            item.kind = SavedItem::Kind::Folder;
            item.present = f[2] == L"present";
        } else if (f[0] == L"product" && f.size() == 2 && TextOfHex(f[1], item.path)) {
            item.kind = SavedItem::Kind::Product;
        } else if (f[0] == L"device" && f.size() == 2 && TextOfHex(f[1], item.path)) {
            item.kind = SavedItem::Kind::Device;
        } else if (line.empty()) {
            continue;
        } else {
            return false;
        }
        if (item.view != L"" && item.view != L"64" && item.view != L"32")
            return false;
        items.push_back(std::move(item));
    }
    return !first;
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
    for (const SavedItem& item : items) {
        if (item.kind == SavedItem::Kind::Device && !RemoveKitDevices(item.path))
            problems.push_back(L"device " + item.path + L" could not be removed");
    }
    for (const SavedItem& item : items) {
        if (item.kind == SavedItem::Kind::Service && !RemoveService(item.path))
            problems.push_back(L"service " + item.path + L" could not be removed");
    }
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        const SavedItem& item = *it;
        if (item.kind == SavedItem::Kind::Value) {
            const DWORD rc = item.present ? WriteValue(item.view, item.path, item.name, item.value)
                                          : DeleteValue(item.view, item.path, item.name);
            if (rc != ERROR_SUCCESS)
                problems.push_back(L"value " + item.path + L" " + item.name + L" not put back (" +
                                   std::to_wstring(rc) + L")");
        } else if (item.kind == SavedItem::Kind::Key) {
            if (!item.present) {
                const DWORD rc = DeleteKeyTree(item.view, item.path);
                if (rc != ERROR_SUCCESS)
                    problems.push_back(L"key " + item.path + L" not deleted (" + std::to_wstring(rc) + L")");
                continue;
            }
            // The key's values exactly as saved: new ones go, changed ones come back.
            std::vector<std::pair<std::wstring, RegistryData>> now;
            ReadAllValues(item.view, item.path, now);
            for (const auto& [name, data] : now) {
                const bool saved = std::any_of(item.values.begin(), item.values.end(),
                                               [&](const auto& value) { return value.first == name; });
                if (!saved)
                    DeleteValue(item.view, item.path, name);
            }
            for (const auto& [name, data] : item.values) {
                if (WriteValue(item.view, item.path, name, data) != ERROR_SUCCESS)
                    problems.push_back(L"value " + item.path + L" " + name + L" not put back");
            }
        } else if (item.kind == SavedItem::Kind::Folder && !item.present) {
            if (!DeleteTree(item.path))
                problems.push_back(L"folder " + item.path + L" could not be deleted");
        }
    }
    return problems.size() == before;
}

}  // namespace keltconform
