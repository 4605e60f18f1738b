// Tests that start from a missing product key and remove it again afterwards.
#pragma once

#include "frame/handles.h"

#include <windows.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kelttest {

inline constexpr const wchar_t* kProductKey = L"SOFTWARE\\Halvern\\Halvern Vorlix";
inline constexpr const wchar_t* kVendorKey = L"SOFTWARE\\Halvern";

struct RegistryValue {
    DWORD type = REG_NONE;
    std::vector<BYTE> data;

    std::wstring Text() const
    {
        std::wstring text(reinterpret_cast<const wchar_t*>(data.data()), data.size() / sizeof(wchar_t));
        if (!text.empty() && text.back() == L'\0')
            text.pop_back();
        return text;
    }
    DWORD Number() const
    {
        DWORD number = 0;
        if (data.size() == sizeof(number))
            memcpy(&number, data.data(), sizeof(number));
        return number;
    }
};

class ProductKeyTest : public testing::Test {
protected:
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
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kProductKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(),
                                  nullptr),
                  ERROR_SUCCESS);
    }

    static void StoreValue(const wchar_t* name, DWORD type, const void* data, DWORD bytes)
    {
        ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, kProductKey, name, type, data, bytes), ERROR_SUCCESS);
    }
    static void StoreText(const wchar_t* name, const std::wstring& text)
    {
        StoreValue(name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }
    static void StoreNumber(const wchar_t* name, DWORD number)
    {
        StoreValue(name, REG_DWORD, &number, sizeof(number));
    }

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
