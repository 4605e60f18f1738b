// Tests that start from a missing product key and remove it again afterwards.
#pragma once

#include "common/test_handles.h"
#include "frame/handles.h"

#include <windows.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kelttest {

// Both paths are relative to HKEY_LOCAL_MACHINE. The product key lies directly under the vendor
// key, which is what lets VolatileVendorKey block its creation.
inline constexpr const wchar_t* kProductKey = L"SOFTWARE\\Halvern\\Halvern Vorlix";
inline constexpr const wchar_t* kVendorKey = L"SOFTWARE\\Halvern";

struct RegistryValue {
    DWORD type = REG_NONE;
    std::vector<BYTE> data;

    std::wstring Text() const
    {
        // The length is rounded down to whole characters, so 5 bytes give 2. Only one terminator
        // is dropped; a second one would stay visible to a comparison.
        std::wstring text(reinterpret_cast<const wchar_t*>(data.data()), data.size() / sizeof(wchar_t));
        if (!text.empty() && text.back() == L'\0')
            text.pop_back();
        return text;
    }
    DWORD Number() const
    {
        DWORD number = 0;
        // Data of another size gives 0, the same as a stored 0, so a test that cares also checks
        // the type.
        if (data.size() == sizeof(number))
            memcpy(&number, data.data(), sizeof(number));
        return number;
    }
};

// Replaces the access list of a key for the life of the object, then puts the
// original one back. Everyone keeps full access but for what the list denies.
class KeyAccessDenied {
public:
    // original_ tells the destructor whether there is anything to put back: it stays empty unless
    // the old list was read in full. Errors are reported as test failures, and the test goes on.
    KeyAccessDenied(const wchar_t* path, const wchar_t* sddl) : path_(path)
    {
        installer::UniqueHkey key;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, READ_CONTROL | WRITE_DAC, key.put()) != ERROR_SUCCESS) {
            ADD_FAILURE() << "cannot open the key to change its access";
            return;
        }
        DWORD bytes = 0;
        // With no buffer the call only reports the size needed, so its error result is expected
        // and not looked at.
        RegGetKeySecurity(key.get(), DACL_SECURITY_INFORMATION, nullptr, &bytes);
        original_.resize(bytes);
        if (RegGetKeySecurity(key.get(), DACL_SECURITY_INFORMATION, original_.data(), &bytes) != ERROR_SUCCESS) {
            ADD_FAILURE() << "cannot read the key's access list";
            // Already sized by now, so it has to be emptied, or the destructor would write back a
            // descriptor that was never read.
            original_.clear();
            return;
        }
        PSECURITY_DESCRIPTOR denied = nullptr;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &denied, nullptr)) {
            ADD_FAILURE() << "bad SDDL";
            return;
        }
        // The conversion allocates the descriptor with LocalAlloc; this owner frees it once the
        // key has taken the list.
        const kelttest::UniqueLocalMemory deniedMemory(denied);
        EXPECT_EQ(RegSetKeySecurity(key.get(), DACL_SECURITY_INFORMATION, denied), ERROR_SUCCESS);
    }
    KeyAccessDenied(const KeyAccessDenied&) = delete;
    KeyAccessDenied& operator=(const KeyAccessDenied&) = delete;
    ~KeyAccessDenied()
    {
        installer::UniqueHkey key;
        if (!original_.empty() &&
            RegOpenKeyExW(HKEY_LOCAL_MACHINE, path_.c_str(), 0, WRITE_DAC, key.put()) == ERROR_SUCCESS)
            RegSetKeySecurity(key.get(), DACL_SECURITY_INFORMATION, original_.data());
    }

private:
    std::wstring path_;
    std::vector<BYTE> original_;
};

// Full access for everyone but setting values (0x2).
inline constexpr const wchar_t* kDenySetValue = L"D:(D;;0x2;;;WD)(A;;KA;;;WD)";

// The vendor key made volatile for the life of the object, so that the product
// key cannot be created under it (a lasting key needs a lasting parent; Wine does
// not enforce the right to create subkeys). Only an empty vendor key is replaced.
class VolatileVendorKey {
public:
    // A missing vendor key is created, an empty one is deleted and created again, and one with
    // content is left alone. In the last case Replaced() is false and the test has to skip itself.
    VolatileVendorKey()
    {
        installer::UniqueHkey key;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kVendorKey, 0, KEY_READ, key.put()) == ERROR_SUCCESS) {
            DWORD subkeys = 0;
            DWORD values = 0;
            RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                             nullptr, nullptr, nullptr);
            if (subkeys != 0 || values != 0)
                return;
            // The handle must be closed first: a deleted key lingers while it is open, and
            // creating it again would fail.
            key.reset();
            RegDeleteKeyW(HKEY_LOCAL_MACHINE, kVendorKey);
        }
        replaced_ = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kVendorKey, 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS,
                                    nullptr, key.put(), nullptr) == ERROR_SUCCESS;
    }
    VolatileVendorKey(const VolatileVendorKey&) = delete;
    VolatileVendorKey& operator=(const VolatileVendorKey&) = delete;
    ~VolatileVendorKey()
    {
        if (!replaced_)
            return;
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, kVendorKey);
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, kVendorKey);
        // Option 0 makes the key a lasting one again. It is left behind empty even if there was
        // none before.
        installer::UniqueHkey key;
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, kVendorKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(), nullptr);
    }

    bool Replaced() const { return replaced_; }

private:
    bool replaced_ = false;
};

class ProductKeyTest : public testing::Test {
protected:
    // Removing the key here as well covers what a run that was cut short left behind.
    void SetUp() override { RemoveProductKey(); }
    void TearDown() override { RemoveProductKey(); }

    static void RemoveProductKey()
    {
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, kProductKey);
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, kProductKey);
    }

    static bool ProductKeyExists()
    {
        installer::UniqueHkey key;
        return RegOpenKeyExW(HKEY_LOCAL_MACHINE, kProductKey, 0, KEY_READ, key.put()) == ERROR_SUCCESS;
    }

    static void CreateProductKey()
    {
        installer::UniqueHkey key;
        // A failed ASSERT leaves only this helper; the calling test carries on.
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kProductKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(),
                                  nullptr),
                  ERROR_SUCCESS);
    }

    static void StoreValue(const wchar_t* name, DWORD type, const void* data, DWORD bytes)
    {
        // RegSetKeyValueW creates a missing key, so the Store helpers need no CreateProductKey
        // before them.
        ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, kProductKey, name, type, data, bytes), ERROR_SUCCESS);
    }
    static void StoreText(const wchar_t* name, const std::wstring& text)
    {
        // The size counts the terminator: "mail" is stored as 10 bytes.
        StoreValue(name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }
    static void StoreNumber(const wchar_t* name, DWORD number)
    {
        StoreValue(name, REG_DWORD, &number, sizeof(number));
    }

    // A missing key and a missing value both give nullopt; ProductKeyExists tells them apart. The
    // first query fetches type and size, the second the data.
    static std::optional<RegistryValue> Stored(const wchar_t* name)
    {
        installer::UniqueHkey key;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kProductKey, 0, KEY_READ, key.put()) != ERROR_SUCCESS)
            return std::nullopt;
        DWORD bytes = 0;
        RegistryValue value;
        if (RegQueryValueExW(key.get(), name, nullptr, &value.type, nullptr, &bytes) != ERROR_SUCCESS)
            return std::nullopt;
        value.data.resize(bytes);
        if (RegQueryValueExW(key.get(), name, nullptr, nullptr, value.data.data(), &bytes) != ERROR_SUCCESS)
            return std::nullopt;
        return value;
    }
};

}  // namespace kelttest
