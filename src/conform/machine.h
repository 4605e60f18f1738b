// What keltconform reads and changes on the machine: registry values in either
// view, services, files and folders, and the saved state of everything a
// scenario may touch, kept in a journal file until it is put back.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace keltconform {

// The bytes of a file, at most maxBytes; false when it cannot be read whole.
bool ReadFileBytes(const std::wstring& path, std::string& bytes, std::size_t maxBytes = 64u << 20);
// Text of a file: UTF-16 with its byte-order mark, else UTF-8 or (when that
// fails) the ANSI code page. At most maxBytes are read; false when the file
// cannot be read.
bool ReadTextFile(const std::wstring& path, std::wstring& text, std::size_t maxBytes = 64u << 20);
bool WriteUtf8File(const std::wstring& path, const std::wstring& text);
// The file's MD5 digest, through Windows' own hash provider, as the module's
// installation hash writes it: each byte in lower-case hex without a leading
// zero. False with the error when the file cannot be read or hashed.
bool FileMd5Text(const std::wstring& path, std::wstring& text, DWORD& error);
std::string ToUtf8(const std::wstring& text);
std::wstring FromUtf8(const std::string& text);

struct RegistryData {
    bool present = false;
    DWORD type = REG_NONE;
    std::vector<std::uint8_t> bytes;
};

// "HKLM\..." or "HKCU\..." with view "64" or "32".
bool ReadValue(const std::wstring& view, const std::wstring& key, const std::wstring& name, RegistryData& data);
DWORD WriteValue(const std::wstring& view, const std::wstring& key, const std::wstring& name,
                 const RegistryData& data);
DWORD DeleteValue(const std::wstring& view, const std::wstring& key, const std::wstring& name);
bool KeyExists(const std::wstring& view, const std::wstring& key);
// The names of the key's values, sorted without regard to case; none for a
// key that is not there. False when the key cannot be read to its end.
bool ValueNames(const std::wstring& view, const std::wstring& key, std::vector<std::wstring>& names);
DWORD DeleteKeyTree(const std::wstring& view, const std::wstring& key);

// A value as a scenario writes it ("sz", "dword", ...) and its text back.
bool ValueFromText(const std::wstring& type, const std::wstring& text, RegistryData& data);
std::wstring ValueToText(const RegistryData& data);

enum class ServiceState { Absent, Stopped, Running, Other };
ServiceState QueryServiceState(const std::wstring& name);
const wchar_t* ServiceStateName(ServiceState state);
// Waits up to seconds for the state; returns the last one seen.
ServiceState WaitServiceState(const std::wstring& name, ServiceState wanted, int seconds);
DWORD StartServiceByName(const std::wstring& name);
DWORD StopServiceByName(const std::wstring& name);
// Stops and deletes the service and waits until the manager no longer knows it.
bool RemoveService(const std::wstring& name);

// Devices of the kit's own setup class, root-enumerated, with one hardware ID.
DWORD AddKitDevice(const std::wstring& hardwareId);
// Whether a present device of any class has the hardware ID.
bool DevicePresent(const std::wstring& hardwareId);
// Removes every device of the kit's class with the hardware ID, present or not.
bool RemoveKitDevices(const std::wstring& hardwareId);

bool PathExists(const std::wstring& path);
// The files below folder (in its subfolders too), as paths relative to it,
// sorted without regard to case; none for a folder that is not there. False
// past kMaxListedFiles files or 16 levels of folders.
inline constexpr std::size_t kMaxListedFiles = 4096;
bool FilesBelow(const std::wstring& folder, std::vector<std::wstring>& names);
bool DeleteTree(const std::wstring& path);
bool CreateFolders(const std::wstring& path);

// The state of one thing a scenario may change, saved before its first step.
struct SavedItem {
    enum class Kind { Key, Value, Service, Folder, Product, Device } kind = Kind::Key;
    std::wstring view;
    std::wstring path;  // key, service name, folder, product code, hardware ID
    std::wstring name;  // value name
    bool present = false;
    RegistryData value;                                     // Value
    std::vector<std::pair<std::wstring, RegistryData>> values;  // Key: its values
};

SavedItem SaveKey(const std::wstring& view, const std::wstring& key);
SavedItem SaveValue(const std::wstring& view, const std::wstring& key, const std::wstring& name);

// The journal: one line an item, written before the first step and removed
// once everything is back.
bool WriteJournal(const std::wstring& path, const std::vector<SavedItem>& items);
bool ReadJournal(const std::wstring& path, std::vector<SavedItem>& items);

// Puts everything back, last item first: products removed, devices and services removed,
// values and keys as they were, folders that were not there deleted. Each
// problem is added to problems; true when there was none.
bool RestoreItems(const std::vector<SavedItem>& items, const std::wstring& logFolder,
                  std::vector<std::wstring>& problems);

}  // namespace keltconform
