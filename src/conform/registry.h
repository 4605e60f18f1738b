// The registry as keltconform reads and changes it: values in either view,
// keys, and a touched key's whole subtree, saved and put back exactly.
#pragma once

#include <windows.h>

#include "core/conform_journal.h"

#include <cstdint>
#include <string>
#include <vector>

namespace keltconform {

struct RegistryData {
    bool present = false;
    DWORD type = REG_NONE;
    std::vector<std::uint8_t> bytes;
};

// "HKLM\..." or "HKCU\..." with view "64" or "32". A value that is not there
// reads as absent; false when it is there and cannot be read whole or is
// longer than maxBytes.
inline constexpr std::size_t kMaxCheckedValueBytes = 1u << 20;
bool ReadValue(const std::wstring& view, const std::wstring& key, const std::wstring& name, RegistryData& data,
               std::size_t maxBytes = kMaxCheckedValueBytes);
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
// The same with every byte: the text of sz, expand_sz and multi_sz data writes
// each of its zero characters, the terminators included, as \0 ("a\0b\0\0"),
// and nothing is added to it.
bool ExactValueFromText(const std::wstring& type, const std::wstring& text, RegistryData& data);
std::wstring ExactValueToText(const RegistryData& data);
// A value of the type with exactly the bytes of the hex digits (pairs, each
// one byte), whatever the type: a text value may so lack its terminators or
// end in half a character. The text back is the type and the bytes in hex.
bool RawValueFromText(const std::wstring& type, const std::wstring& hex, RegistryData& data);
std::wstring RawValueToText(const RegistryData& data);

// The key with its subkeys and all their values, parents before children,
// within keltinst::core's kSavedKeyMax* bounds. False with the problem, naming
// the key and the bound, when it is over one or cannot be read whole.
bool SaveKeyTree(const std::wstring& view, const std::wstring& key, std::vector<keltinst::core::JournalKey>& keys,
                 std::wstring& problem);
// Puts the key back as saved: subkeys that were not there go, saved ones come
// back with exactly their values and types. Each failure is added to problems.
void RestoreKeyTree(const std::wstring& view, const std::wstring& key,
                    const std::vector<keltinst::core::JournalKey>& keys, std::vector<std::wstring>& problems);
// The key above key; empty at the root's first level (HKLM\SOFTWARE).
std::wstring ParentKey(const std::wstring& key);
// How many of key and the keys above it are not there, at most limit, below
// the root's first level: the ones that writing into key would make.
unsigned MissingKeys(const std::wstring& view, const std::wstring& key, unsigned limit);
// Deletes key and the keys above it, up to levels of them, each only when it
// holds no value and no subkey.
void RemoveEmptyKeys(const std::wstring& view, const std::wstring& key, unsigned levels);

}  // namespace keltconform
