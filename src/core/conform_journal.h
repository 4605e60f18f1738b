// The conformance kit's journal: the saved state of everything a run may
// change, written before its first change and read back by the next run when
// this one was ended from outside. A text of one item a line (strings in hex,
// so that no name can break a line), ending with a line that counts the lines
// before it and gives their MD5: a journal that was cut, or whose end line does
// not match, is refused whole. Reading is one pass over the text, bounded in
// bytes, lines, items, keys, values and value bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace keltinst::core {

inline constexpr std::size_t kJournalMaxBytes = 40u << 20;
inline constexpr std::size_t kJournalMaxItems = 512;
// A touched key's subtree: more keys, values or bytes than these is refused
// when the scenario is set up, naming the key.
inline constexpr std::size_t kSavedKeyMaxKeys = 256;
inline constexpr std::size_t kSavedKeyMaxValues = 4096;
inline constexpr std::size_t kSavedKeyMaxBytes = 16u << 20;
// Keys and folders above a touched one that were not there and that the run
// may make: so many are deleted again, when empty.
inline constexpr unsigned kJournalMaxMadeLevels = 8;

struct JournalValue {
    std::wstring name;
    std::uint32_t type = 0;
    std::vector<std::uint8_t> bytes;
};

// One key of a saved subtree: its path below the touched key ("" for the key
// itself) and its values.
struct JournalKey {
    std::wstring relative;
    std::vector<JournalValue> values;
};

struct JournalItem {
    // Product: one of the kit's products, removed. Device, Service: removed.
    // Key, Value, Folder: put back as saved. CachedFile: a copy of a package
    // or of the module that the engine may keep in its cache or temporary
    // folder, named by its MD5 (path: which folder, "installer" or "temp").
    // Url: a loopback server's port, whose cache entries are deleted.
    // EmptyKey, EmptyFolder: a container of the installer engine's that was
    // not there (its registration keys, a component's key, its cache folder),
    // deleted again when it is empty.
    enum class Kind { Key, Value, Service, Folder, Product, Device, CachedFile, Url, EmptyKey, EmptyFolder } kind =
        Kind::Key;
    std::wstring view;  // "64" or "32" for keys and values
    std::wstring path;  // key, service name, folder, product code, hardware ID
    std::wstring name;  // value name; CachedFile: the MD5 text; Url: the port
    bool present = false;
    // Key, Value, Folder: how many levels above path were not there either.
    unsigned made = 0;
    JournalValue value;            // Value, when present
    std::vector<JournalKey> keys;  // Key, when present: keys[0] is the key itself
};

// The journal's text in UTF-8, its end line included.
std::string JournalText(const std::vector<JournalItem>& items);

// Reads a journal; false with the line and the reason when it is not whole,
// not well-formed or over a bound. Nothing is returned then.
bool ParseJournal(std::string_view text, std::vector<JournalItem>& items, std::size_t& errorLine,
                  std::wstring& error);

// The folders the kit's folder bounds are written against ("${ProgramFiles}",
// "${Windows}", "${System}"), as this machine has them.
struct JournalRoots {
    std::wstring programFiles;
    std::wstring windows;
    std::wstring system;
};

// The installer engine's containers that a run may make: its registration
// keys (64-bit view, below HKLM), and, below kEngineComponentsKey, a key of a
// component's packed code.
// Each below another of the list comes before it: they are deleted in this order.
inline constexpr const wchar_t* kEngineContainerKeys[] = {
    L"HKLM\\SOFTWARE\\Classes\\Installer\\Features",
    L"HKLM\\SOFTWARE\\Classes\\Installer\\Products",
    L"HKLM\\SOFTWARE\\Classes\\Installer\\UpgradeCodes",
    L"HKLM\\SOFTWARE\\Classes\\Installer",
    L"HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UpgradeCodes",
    L"HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\Products",
    L"HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\Components",
    L"HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18",
    L"HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData",
};
inline constexpr const wchar_t* kEngineComponentsKey =
    L"HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\Components";

// Whether the item names only what the kit may change: its own keys, values,
// services, devices and folders (a folder given in full, below one of roots,
// without "." or ".." parts), a product code of productCodes, a cached copy of
// one of the two folders, a port, one of the engine's containers or its cache
// folder (${Windows}\Installer). False with the reason otherwise.
bool IsOwnJournalItem(const JournalItem& item, const JournalRoots& roots,
                      const std::vector<std::wstring>& productCodes, std::wstring& reason);

}  // namespace keltinst::core
