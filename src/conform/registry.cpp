/*
 * Reads, writes, saves and restores registry keys and values named by text such as
 * HKLM\Software\X, in the 32-bit or the 64-bit view. Each call splits the name into root and
 * subkey and opens its own handle, so nothing is kept between calls. SaveKeyTree walks a key into
 * a flat list, parents before children, within bounds on keys, values and bytes; RestoreKeyTree
 * takes that list and makes the key match it again. MissingKeys, asked before a change, gives the
 * count that RemoveEmptyKeys needs afterwards to take away the keys made in between. Three pairs
 * of functions turn values into text and back, each keeping a different amount of detail.
 */
#include "registry.h"

#include "files.h"
#include "win32/handles.h"

#include <algorithm>
#include <cwchar>

namespace keltconform {

using keltinst::win32::UniqueHkey;

namespace {

using keltinst::core::JournalKey;
using keltinst::core::JournalValue;

// HKLM\Software\X gives HKEY_LOCAL_MACHINE and Software\X; HKLM alone gives an empty subkey. The
// root's name must be one of the two short forms in capitals, and for another one root and subKey
// are left as they were.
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

// Any text but "32" means the 64-bit view. The flag has to go with each open, create and delete
// alike: without it, a call could reach the same name in the other view.
REGSAM ViewFlag(const std::wstring& view)
{
    return view == L"32" ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
}

// A name with an unknown root gives ERROR_INVALID_PARAMETER, not ERROR_FILE_NOT_FOUND, so callers
// that take a missing key as success still report a bad name.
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

// Takes capital and small digits: 0aFF gives the bytes 10 and 255. Empty text is a valid value of
// no bytes. On false, bytes may hold the pairs read before the bad one.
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
// The key's values, each read whole: at most maxValues values and maxBytes
// bytes in all. False with the problem otherwise.
bool ReadAllValues(const std::wstring& view, const std::wstring& key, std::vector<JournalValue>& values,
                   std::size_t maxValues, std::size_t& bytesLeft, std::wstring& problem)
{
    values.clear();
    UniqueHkey handle;
    const DWORD opened = OpenKey(view, key, KEY_QUERY_VALUE, handle);
    if (opened != ERROR_SUCCESS) {
        problem = L"key " + key + L" cannot be opened (" + std::to_wstring(opened) + L")";
        return false;
    }
    // Ends at ERROR_NO_MORE_ITEMS, the one way to succeed, so a true result means the enumeration
    // ran to its end.
    for (DWORD index = 0;; ++index) {
        wchar_t name[16384];
        // Set anew in each round, because the call replaces it with the length of the name it
        // found.
        DWORD nameLength = 16384;
        const LONG rc = RegEnumValueW(handle.get(), index, name, &nameLength, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS)
            return true;
        if (rc != ERROR_SUCCESS) {
            problem = L"the values of key " + key + L" cannot be read (" + std::to_wstring(rc) + L")";
            return false;
        }
        // Tested after a further value was found, so a key with exactly maxValues values passes.
        // With a maxValues of 0 a key without values is still read.
        if (values.size() >= maxValues) {
            problem = L"key " + key + L" holds more than " + std::to_wstring(maxValues) + L" values";
            return false;
        }
        const std::wstring valueName(name, nameLength);
        RegistryData data;
        // The value was just enumerated, so finding it absent means it went away in between. That
        // fails the read, as the list would not show the key at one moment.
        if (!ReadValue(view, key, valueName, data, bytesLeft) || !data.present) {
            problem = L"value " + key + L" " + valueName + L" cannot be read whole (at most " +
                      std::to_wstring(bytesLeft) + L" bytes are left of the bound)";
            return false;
        }
        // ReadValue was given bytesLeft as its bound, so this cannot go below zero. It must come
        // before the next line, which moves the bytes out of data.
        bytesLeft -= data.bytes.size();
        values.push_back({valueName, static_cast<std::uint32_t>(data.type), std::move(data.bytes)});
    }
}

// The key's subkeys: 0, ERROR_MORE_DATA past the bound of keys the kit
// saves, or the error of the enumeration.
LONG SubkeyNames(HKEY handle, std::vector<std::wstring>& names)
{
    names.clear();
    for (DWORD index = 0;; ++index) {
        // A key's name has at most 255 characters, so this holds it with its terminator.
        wchar_t name[256];
        DWORD length = 256;
        const LONG rc = RegEnumKeyExW(handle, index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS)
            return ERROR_SUCCESS;
        if (rc != ERROR_SUCCESS)
            return rc;
        if (names.size() >= keltinst::core::kSavedKeyMaxKeys)
            return ERROR_MORE_DATA;
        names.emplace_back(name, length);
    }
}

std::wstring Below(const std::wstring& key, const std::wstring& relative)
{
    return relative.empty() ? key : key + L"\\" + relative;
}

// Key names are the same to the registry whatever their case, so a key that was made again as
// "setup" still matches a saved "Setup".
bool EqualNoCase(const std::wstring& a, const std::wstring& b)
{
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

bool IsSaved(const std::vector<JournalKey>& keys, const std::wstring& relative)
{
    return std::any_of(keys.begin(), keys.end(), [&](const JournalKey& k) { return EqualNoCase(k.relative, relative); });
}

// Deletes below key every subkey that keys does not hold, at any depth.
void DeleteUnsaved(const std::wstring& view, const std::wstring& key, const std::wstring& relative,
                   const std::vector<JournalKey>& keys, int depth, std::vector<std::wstring>& problems)
{
    std::vector<std::wstring> names;
    {
        // The names are collected first and the handle closed at the end of this block. Deleting
        // during the enumeration would shift the indexes and skip keys.
        UniqueHkey handle;
        if (OpenKey(view, Below(key, relative), KEY_ENUMERATE_SUB_KEYS, handle) != ERROR_SUCCESS)
            return;
        // The names read before the failure stay in the list and are still worked through below.
        if (SubkeyNames(handle.get(), names) != ERROR_SUCCESS)
            problems.push_back(L"the subkeys of " + Below(key, relative) + L" cannot all be read");
    }
    for (const std::wstring& name : names) {
        const std::wstring child = relative.empty() ? name : relative + L"\\" + name;
        // An unsaved key goes with its whole subtree, so there is no need to look below it. With A
        // saved and A and B present, B is deleted and only A is walked further.
        if (!IsSaved(keys, child)) {
            const DWORD rc = DeleteKeyTree(view, Below(key, child));
            if (rc != ERROR_SUCCESS)
                problems.push_back(L"key " + Below(key, child) + L" not deleted (" + std::to_wstring(rc) + L")");
        } else if (depth < 32) {
            // SaveBelow takes keys down to level 32, counting the key itself as 0. A key found
            // below level 32 can therefore not be in the list and is deleted by the branch above,
            // so the walk needs to go no deeper.
            DeleteUnsaved(view, key, child, keys, depth + 1, problems);
        }
    }
}

// Adds the key at relative and then everything below it. The list comes out with parents first:
// the key itself as an empty relative name, then A, A\B, C. The two budgets are references and
// shared by the whole walk, so the bounds hold for the tree and not for each key.
bool SaveBelow(const std::wstring& view, const std::wstring& key, const std::wstring& relative, int depth,
               std::vector<JournalKey>& keys, std::size_t& valuesLeft, std::size_t& bytesLeft, std::wstring& problem)
{
    const std::wstring path = Below(key, relative);
    // Tested before the key is read, so the list never grows past the bound of keys.
    if (keys.size() >= keltinst::core::kSavedKeyMaxKeys || depth > 32) {
        problem = L"key " + key + L" holds more than " + std::to_wstring(keltinst::core::kSavedKeyMaxKeys) +
                  L" keys or 32 levels of them";
        return false;
    }
    JournalKey saved;
    saved.relative = relative;
    if (!ReadAllValues(view, path, saved.values, valuesLeft, bytesLeft, problem))
        return false;
    // ReadAllValues has already taken the bytes off bytesLeft; the count of values is taken off
    // here, before the walk goes down.
    valuesLeft -= saved.values.size();
    keys.push_back(std::move(saved));
    std::vector<std::wstring> names;
    {
        // Closed at the end of this block, so the recursion below does not hold one open handle
        // for each level.
        UniqueHkey handle;
        LONG rc = static_cast<LONG>(OpenKey(view, path, KEY_ENUMERATE_SUB_KEYS, handle));
        if (rc == ERROR_SUCCESS)
            rc = SubkeyNames(handle.get(), names);
        if (rc == ERROR_MORE_DATA) {
            problem = L"key " + key + L" holds more than " + std::to_wstring(keltinst::core::kSavedKeyMaxKeys) +
                      L" keys";
            return false;
        }
        if (rc != ERROR_SUCCESS) {
            problem = L"the subkeys of " + path + L" cannot all be read (" + std::to_wstring(rc) + L")";
            return false;
        }
    }
    for (const std::wstring& name : names) {
        if (!SaveBelow(view, key, relative.empty() ? name : relative + L"\\" + name, depth + 1, keys, valuesLeft,
                       bytesLeft, problem))
            return false;
    }
    return true;
}

}  // namespace

// True has two meanings, told apart by data.present: the value was read whole, or it is absent.
// False is for a value that is larger than maxBytes, cannot be queried, or kept growing through
// all the attempts; data is then not to be used.
bool ReadValue(const std::wstring& view, const std::wstring& key, const std::wstring& name, RegistryData& data,
               std::size_t maxBytes)
{
    data = RegistryData();
    UniqueHkey handle;
    if (OpenKey(view, key, KEY_QUERY_VALUE, handle) != ERROR_SUCCESS)
        return true;
    // A value may grow between the two calls: read until it fits.
    for (int attempt = 0; attempt < 8; ++attempt) {
        DWORD size = 0;
        DWORD type = 0;
        LONG rc = RegQueryValueExW(handle.get(), name.c_str(), nullptr, &type, nullptr, &size);
        if (rc == ERROR_FILE_NOT_FOUND)
            return true;
        // The size is held against the bound before the buffer is made, and again on each attempt,
        // since the value may have grown.
        if (rc != ERROR_SUCCESS || size > maxBytes)
            return false;
        data.bytes.resize(size);
        rc = RegQueryValueExW(handle.get(), name.c_str(), nullptr, &type,
                              data.bytes.empty() ? nullptr : data.bytes.data(), &size);
        if (rc == ERROR_MORE_DATA)
            continue;
        if (rc == ERROR_FILE_NOT_FOUND) {
            data = RegistryData();
            return true;
        }
        if (rc != ERROR_SUCCESS)
            return false;
        // The value may also have shrunk since its size was asked: with 10 bytes announced and 6
        // read, the last 4 are cut off here.
        data.bytes.resize(size);
        data.type = type;
        data.present = true;
        return true;
    }
    return false;
}

namespace {

// Sets the value to exactly these bytes. For a text type the registry takes a
// size whose last character is not zero, with a zero character right after
// the data, for one that left its terminator out and counts that character in
// (reading past the data); a non-zero character after the data keeps the
// size as given, also for a list without its terminators or an odd size.
LONG SetValueBytes(HKEY key, const std::wstring& name, DWORD type, const std::vector<std::uint8_t>& bytes)
{
    std::vector<std::uint8_t> padded(bytes);
    // These two bytes lie past the size given to the call and are not stored. For the 4 bytes of
    // "ab" without a terminator the buffer has 6 bytes and the size says 4.
    padded.push_back(0xFF);
    padded.push_back(0xFF);
    return RegSetValueExW(key, name.c_str(), 0, type, padded.data(), static_cast<DWORD>(bytes.size()));
}

}  // namespace

DWORD WriteValue(const std::wstring& view, const std::wstring& key, const std::wstring& name, const RegistryData& data)
{
    HKEY root = nullptr;
    std::wstring subKey;
    if (!SplitKey(key, root, subKey))
        return ERROR_INVALID_PARAMETER;
    UniqueHkey handle;
    // Opens the key when it is there, and otherwise makes it along with the missing keys above it.
    LONG rc = RegCreateKeyExW(root, subKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE | ViewFlag(view), nullptr,
                              handle.put(), nullptr);
    if (rc != ERROR_SUCCESS)
        return static_cast<DWORD>(rc);
    return static_cast<DWORD>(SetValueBytes(handle.get(), name, data.type, data.bytes));
}

// A key or value that is already gone counts as success, so this can be called again after a
// partial cleanup.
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
    if (opened != ERROR_SUCCESS)
        return false;
    // The end has to be met within 4096 rounds, so a key of up to 4095 values succeeds. Past that
    // the result is false, with the names read so far in names, unsorted.
    for (DWORD index = 0; index < 4096; ++index) {
        wchar_t name[16384];
        DWORD nameLength = 16384;
        const LONG rc = RegEnumValueW(handle.get(), index, name, &nameLength, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS) {
            SortNoCase(names);
            return true;
        }
        if (rc != ERROR_SUCCESS)
            return false;
        names.emplace_back(name, nameLength);
    }
    return false;
}

DWORD DeleteKeyTree(const std::wstring& view, const std::wstring& key)
{
    HKEY root = nullptr;
    std::wstring subKey;
    // Refuses a bare root such as HKLM, for which the call below would empty the whole hive.
    if (!SplitKey(key, root, subKey) || subKey.empty())
        return ERROR_INVALID_PARAMETER;
    UniqueHkey handle;
    DWORD rc = OpenKey(view, key, KEY_ALL_ACCESS, handle);
    if (rc == ERROR_FILE_NOT_FOUND)
        return ERROR_SUCCESS;
    if (rc != ERROR_SUCCESS)
        return rc;
    // With no subkey named, this deletes the values and subkeys but leaves the opened key itself,
    // which is deleted by name further down.
    rc = static_cast<DWORD>(RegDeleteTreeW(handle.get(), nullptr));
    // A deleted key lingers until its last handle is closed, so this one is closed before the key
    // is deleted.
    handle.reset();
    if (rc != ERROR_SUCCESS)
        return rc;
    // Takes the view flag as the open did, so that the key just emptied is the one deleted. A key
    // that vanished in the meantime counts as deleted.
    const LONG deleted = RegDeleteKeyExW(root, subKey.c_str(), ViewFlag(view), 0);
    return deleted == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : static_cast<DWORD>(deleted);
}

namespace {

// The text with each two characters \0 made a zero character, as reg.exe takes them.
std::wstring WithZeros(const std::wstring& text)
{
    std::wstring value;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash followed by another character, or at the end of the text, stays as it is:
        // C:\dir is unchanged, while a\0b becomes three characters.
        if (text[i] == L'\\' && i + 1 < text.size() && text[i + 1] == L'0') {
            value.push_back(L'\0');
            ++i;
        } else {
            value.push_back(text[i]);
        }
    }
    return value;
}

}  // namespace

// Makes the bytes as a well-formed writer would store them, with the terminators added. On false,
// data may be partly filled, with present already set, and must not be used.
bool ValueFromText(const std::wstring& type, const std::wstring& text, RegistryData& data)
{
    data = RegistryData();
    data.present = true;
    auto putText = [&](const std::wstring& value) {
        const auto* begin = reinterpret_cast<const std::uint8_t*>(value.c_str());
        // Counts the terminator in: "ab" gives 3 characters, 6 bytes.
        data.bytes.assign(begin, begin + (value.size() + 1) * sizeof(wchar_t));
    };
    if (type == L"sz" || type == L"expand_sz") {
        data.type = type == L"sz" ? REG_SZ : REG_EXPAND_SZ;
        putText(text);
        return true;
    }
    if (type == L"multi_sz") {
        // Entries joined by the two characters \0.
        data.type = REG_MULTI_SZ;
        std::wstring value = WithZeros(text);
        // Ends the last entry; putText adds the zero that ends the list. So a\0b is stored as a,
        // zero, b, zero, zero: 10 bytes.
        value.push_back(L'\0');
        putText(value);
        return true;
    }
    if (type == L"dword") {
        wchar_t* end = nullptr;
        // Base 0 goes by the prefix: 16 and 0x10 are both sixteen, 020 is octal for the same.
        const unsigned long long number = std::wcstoull(text.c_str(), &end, 0);
        // Empty text is tested by itself because its end is a zero character too. The range test
        // turns away 4294967296 and also -1, which wcstoull wraps to its largest value.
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

// The form for reading: zeros at the end of a text are dropped, so values with and without a
// terminator look alike. ExactValueToText keeps them apart.
std::wstring ValueToText(const RegistryData& data)
{
    if (!data.present)
        return L"absent";
    auto text = [&]() {
        // Whole characters only: of 5 bytes the first 4 are used.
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
        // A REG_DWORD of another size is not read as a number but shown by its bytes: 01 00 gives
        // "type4 0100".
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

// For the three text types no terminator is added, so the text says each character to be stored:
// "a" gives 2 bytes and "a\0" gives 4. This can express a value that lacks its terminator. Other
// types go through ValueFromText.
bool ExactValueFromText(const std::wstring& type, const std::wstring& text, RegistryData& data)
{
    if (type != L"sz" && type != L"expand_sz" && type != L"multi_sz")
        return ValueFromText(type, text, data);
    data = RegistryData();
    data.present = true;
    data.type = type == L"sz" ? REG_SZ : type == L"expand_sz" ? REG_EXPAND_SZ : REG_MULTI_SZ;
    const std::wstring value = WithZeros(text);
    const auto* begin = reinterpret_cast<const std::uint8_t*>(value.data());
    data.bytes.assign(begin, begin + value.size() * sizeof(wchar_t));
    return true;
}

std::wstring ExactValueToText(const RegistryData& data)
{
    // Each zero character is written as \0, also at the end, so "ab" with its terminator reads sz
    // ab\0 and without it sz ab.
    if (!data.present)
        return L"absent";
    const wchar_t* word = data.type == REG_SZ ? L"sz " : data.type == REG_EXPAND_SZ ? L"expand_sz "
                          : data.type == REG_MULTI_SZ                             ? L"multi_sz "
                                                                                  : nullptr;
    if (word == nullptr)
        return ValueToText(data);
    std::wstring text = word;
    const std::size_t characters = data.bytes.size() / sizeof(wchar_t);
    for (std::size_t i = 0; i < characters; ++i) {
        wchar_t c = L'\0';
        std::copy(data.bytes.begin() + static_cast<std::ptrdiff_t>(i * 2),
                  data.bytes.begin() + static_cast<std::ptrdiff_t>(i * 2 + 2), reinterpret_cast<std::uint8_t*>(&c));
        if (c == L'\0')
            text += L"\\0";
        else
            text.push_back(c);
    }
    // A size that is no whole number of characters shows its last byte.
    if (data.bytes.size() % sizeof(wchar_t) != 0)
        text += L" and the odd byte " + HexOf(&data.bytes.back(), 1);
    return text;
}

namespace {

struct TypeWord {
    const wchar_t* word;
    DWORD type;
};

// Read in both directions, by RawValueFromText and RawValueToText, so a type added here is known
// to both.
constexpr TypeWord kTypeWords[] = {
    {L"sz", REG_SZ}, {L"expand_sz", REG_EXPAND_SZ}, {L"multi_sz", REG_MULTI_SZ}, {L"dword", REG_DWORD},
    {L"binary", REG_BINARY},
};

}  // namespace

// The bytes are taken as given and not held against the type: dword with 01 makes a REG_DWORD of
// one byte.
bool RawValueFromText(const std::wstring& type, const std::wstring& hex, RegistryData& data)
{
    data = RegistryData();
    data.present = true;
    for (const TypeWord& word : kTypeWords) {
        if (type == word.word) {
            data.type = word.type;
            return BytesOfHex(hex, data.bytes);
        }
    }
    return false;
}

std::wstring RawValueToText(const RegistryData& data)
{
    if (!data.present)
        return L"absent";
    // Stays for a type without a word in the table, as in "type11" and its bytes.
    std::wstring text = L"type" + std::to_wstring(data.type);
    for (const TypeWord& word : kTypeWords) {
        if (data.type == word.type)
            text = word.word;
    }
    return text + L" " + HexOf(data.bytes.data(), data.bytes.size());
}

// All or nothing: on failure the list is emptied, so a partial tree cannot be handed to
// RestoreKeyTree, which would delete the keys missing from it. The key has to exist, since one
// that cannot be opened is a failure here.
bool SaveKeyTree(const std::wstring& view, const std::wstring& key, std::vector<JournalKey>& keys,
                 std::wstring& problem)
{
    keys.clear();
    std::size_t valuesLeft = keltinst::core::kSavedKeyMaxValues;
    std::size_t bytesLeft = keltinst::core::kSavedKeyMaxBytes;
    if (SaveBelow(view, key, L"", 0, keys, valuesLeft, bytesLeft, problem))
        return true;
    keys.clear();
    return false;
}

// Goes on after a problem, so that one key that cannot be restored does not keep the others from
// it. Each failure adds a line to problems.
void RestoreKeyTree(const std::wstring& view, const std::wstring& key, const std::vector<JournalKey>& keys,
                    std::vector<std::wstring>& problems)
{
    // Comes first, so that the loop below deals with saved keys alone.
    DeleteUnsaved(view, key, L"", keys, 0, problems);
    for (const JournalKey& saved : keys) {
        const std::wstring path = Below(key, saved.relative);
        HKEY root = nullptr;
        std::wstring subKey;
        UniqueHkey handle;
        // The list has parents first, so a key that was deleted is made before the keys below it.
        // An existing key is simply opened.
        LONG rc = SplitKey(path, root, subKey) ? RegCreateKeyExW(root, subKey.c_str(), 0, nullptr, 0,
                                                                 KEY_QUERY_VALUE | KEY_SET_VALUE | ViewFlag(view),
                                                                 nullptr, handle.put(), nullptr)
                                               : ERROR_INVALID_PARAMETER;
        if (rc != ERROR_SUCCESS) {
            problems.push_back(L"key " + path + L" not made again (" + std::to_wstring(rc) + L")");
            continue;
        }
        std::vector<std::wstring> now;
        if (!ValueNames(view, path, now))
            problems.push_back(L"the values of " + path + L" cannot all be read");
        for (const std::wstring& name : now) {
            // Names are compared with their case, unlike key names. If "Path" was saved and "PATH"
            // is there now, it is deleted here and written below in the saved spelling.
            const bool kept = std::any_of(saved.values.begin(), saved.values.end(),
                                          [&](const JournalValue& v) { return v.name == name; });
            if (!kept && (rc = RegDeleteValueW(handle.get(), name.c_str())) != ERROR_SUCCESS)
                problems.push_back(L"value " + path + L" " + name + L" not deleted (" + std::to_wstring(rc) + L")");
        }
        for (const JournalValue& value : saved.values) {
            rc = SetValueBytes(handle.get(), value.name, value.type, value.bytes);
            if (rc != ERROR_SUCCESS)
                problems.push_back(L"value " + path + L" " + value.name + L" not put back (" + std::to_wstring(rc) +
                                   L")");
        }
    }
}

// HKLM\A\B gives HKLM\A. A key right below the root, and the root itself, give an empty string,
// which ends the upward walks of MissingKeys and RemoveEmptyKeys before they touch such a key.
std::wstring ParentKey(const std::wstring& key)
{
    const std::size_t slash = key.find_last_of(L'\\');
    if (slash == std::wstring::npos || key.find(L'\\') == slash)
        return {};
    return key.substr(0, slash);
}

// Counts upward from the key until one exists or limit is reached. When HKLM\Software\X is not
// there, HKLM\Software\X\Y\Z gives 3, for Z, Y and X.
unsigned MissingKeys(const std::wstring& view, const std::wstring& key, unsigned limit)
{
    unsigned missing = 0;
    for (std::wstring at = key; missing < limit && !ParentKey(at).empty(); at = ParentKey(at)) {
        if (KeyExists(view, at))
            break;
        ++missing;
    }
    return missing;
}

// Deletes upward from key, at most levels keys. With levels taken from MissingKeys before the
// change, keys that were there already are not reached, even when they are empty.
void RemoveEmptyKeys(const std::wstring& view, const std::wstring& key, unsigned levels)
{
    std::wstring at = key;
    for (unsigned i = 0; i < levels && !ParentKey(at).empty(); ++i, at = ParentKey(at)) {
        DWORD subkeys = 0;
        DWORD values = 0;
        {
            UniqueHkey handle;
            // A key that cannot be opened or still holds something ends the walk, so the keys
            // above it stay. The count of values matters because RegDeleteKeyExW itself refuses a
            // key with subkeys but not one with values.
            if (OpenKey(view, at, KEY_QUERY_VALUE, handle) != ERROR_SUCCESS ||
                RegQueryInfoKeyW(handle.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values,
                                 nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS ||
                subkeys != 0 || values != 0)
                return;
        }
        HKEY root = nullptr;
        std::wstring subKey;
        if (!SplitKey(at, root, subKey) || RegDeleteKeyExW(root, subKey.c_str(), ViewFlag(view), 0) != ERROR_SUCCESS)
            return;
    }
}

}  // namespace keltconform
