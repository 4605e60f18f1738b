#include "actions/settings/registry_key.h"
#include "common/installer_session.h"
#include "common/test_handles.h"
#include "frame/handles.h"

#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using installer::CHalvernRegKey;

constexpr const wchar_t* kTestKey = L"SOFTWARE\\KeltTest\\RegistryKeyHelper";

// A key of values under HKLM\SOFTWARE, made fresh and removed with its subkeys, in
// both registry views.
class RegistryKeyTest : public testing::Test {
protected:
    void SetUp() override
    {
        TearDown();
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kTestKey, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                                  nullptr, key_.put(), nullptr),
                  ERROR_SUCCESS);
    }
    void TearDown() override
    {
        key_.reset();
        // Refused reading, the key can still be deleted directly (it has no subkeys).
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\KeltTest\\RegistryKeyHelper\\Unreadable");
        for (const REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
            installer::UniqueHkey parent;
            if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE", 0, KEY_ALL_ACCESS | view, parent.put()) == ERROR_SUCCESS)
                RegDeleteTreeW(parent.get(), L"KeltTest\\RegistryKeyHelper");
        }
    }

    void SetDword(const wchar_t* name, DWORD value)
    {
        ASSERT_EQ(RegSetValueExW(key_.get(), name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value),
                  ERROR_SUCCESS);
    }
    // Stores text with its terminator, or only the characters when withTerminator is false.
    void SetText(const wchar_t* name, const std::wstring& text, DWORD type = REG_SZ, bool withTerminator = true)
    {
        const DWORD bytes = static_cast<DWORD>((text.size() + (withTerminator ? 1 : 0)) * sizeof(wchar_t));
        ASSERT_EQ(RegSetValueExW(key_.get(), name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()), bytes),
                  ERROR_SUCCESS);
    }

    installer::UniqueHkey key_;
};

struct Read {
    int result;
    std::wstring text;
    std::wstring tail;  // what lies beyond the byte count afterwards
    bool terminated;    // a zero character lies inside the byte count
};

// Reads into a buffer of byteCount bytes followed by four guard characters.
Read QueryInto(const wchar_t* name, DWORD byteCount, const wchar_t* subKey = kTestKey, int view = 0)
{
    const std::size_t chars = (byteCount + 1) / sizeof(wchar_t);
    std::wstring buffer(chars + 4, L'#');
    const int result = CHalvernRegKey::QueryValueText(HKEY_LOCAL_MACHINE, subKey, name, buffer.data(), byteCount, view);
    const std::size_t end = buffer.find(L'\0');
    return {result, buffer.substr(0, end == std::wstring::npos ? chars : std::min(end, chars)), buffer.substr(chars),
            end < chars};
}

TEST_F(RegistryKeyTest, DwordValuesReadAsHexadecimalText)
{
    SetDword(L"Zero", 0);
    SetDword(L"Small", 255);
    SetDword(L"Large", 0xDEADBEEF);
    struct Case {
        const wchar_t* name;
        DWORD bytes;
        int result;
        const wchar_t* text;
    };
    const Case cases[] = {
        {L"Zero", 520, 1, L"0x00000000"},
        {L"Small", 520, 1, L"0x000000FF"},
        {L"Large", 22, 1, L"0xDEADBEEF"},
        // Room for the number but not for its text: nothing is written past the buffer.
        {L"Small", 20, 0, L""},
        {L"Small", 8, 0, L""},
    };
    for (const Case& c : cases) {
        const Read read = QueryInto(c.name, c.bytes);
        EXPECT_EQ(read.result, c.result) << c.bytes;
        EXPECT_EQ(read.text, c.text) << c.bytes;
        EXPECT_EQ(read.tail, L"####") << c.bytes;
    }
}

TEST_F(RegistryKeyTest, TextValuesAndTheirLimits)
{
    SetText(L"", L"C:\\Engine\\server.exe");
    SetText(L"Expand", L"%SystemRoot%\\server.exe", REG_EXPAND_SZ);
    SetText(L"Bare", L"abcdef", REG_SZ, false);
    SetText(L"Ten", L"0123456789", REG_SZ, false);
    SetText(L"Long", std::wstring(300, L'L'));
    struct Case {
        const wchar_t* name;
        DWORD bytes;
        int result;
        const wchar_t* text;
    };
    const Case cases[] = {
        {L"", 520, 1, L"C:\\Engine\\server.exe"},
        {L"Expand", 520, 1, L"%SystemRoot%\\server.exe"},
        // Stored without a terminator: it gets one inside the buffer.
        {L"Bare", 520, 1, L"abcdef"},
        {L"Bare", 14, 1, L"abcdef"},
        // Ten characters without a terminator fill a buffer of ten: too large.
        {L"Ten", 20, 0, L""},
        {L"Missing", 520, 0, L""},
    };
    for (const Case& c : cases) {
        const Read read = QueryInto(c.name, c.bytes);
        EXPECT_EQ(read.result, c.result) << kelttest::Narrow(c.name) << " in " << c.bytes;
        EXPECT_EQ(read.text, c.text) << kelttest::Narrow(c.name) << " in " << c.bytes;
        EXPECT_EQ(read.tail, L"####") << kelttest::Narrow(c.name) << " in " << c.bytes;
    }
    // Larger than the byte count: 0, and the guard behind the buffer stays.
    const Read longRead = QueryInto(L"Long", 520);
    EXPECT_EQ(longRead.result, 0);
    EXPECT_EQ(longRead.tail, L"####");
}

// Values that are neither text nor a DWORD are handed back as their raw bytes,
// always terminated inside the buffer; a value that fills it without a zero
// character at its end cannot be, and counts as not readable.
TEST_F(RegistryKeyTest, OtherTypesAreTerminatedInsideTheBuffer)
{
    const auto setRaw = [this](const wchar_t* name, DWORD type, const std::string& bytes) {
        ASSERT_EQ(RegSetValueExW(key_.get(), name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                                 static_cast<DWORD>(bytes.size())),
                  ERROR_SUCCESS);
    };
    setRaw(L"FullBinary", REG_BINARY, std::string(520, 'A'));
    setRaw(L"ShortBinary", REG_BINARY, std::string("a\0b\0c\0", 6));
    setRaw(L"OddBinary", REG_BINARY, std::string("a\0b", 3));
    setRaw(L"Qword", REG_QWORD, std::string("D\0C\0B\0A\0", 8));
    setRaw(L"Nothing", REG_NONE, std::string());
    setRaw(L"List", REG_MULTI_SZ, std::string("a\0\0\0b\0\0\0\0\0", 10));
    // A DWORD of fewer than four bytes has no number to format.
    setRaw(L"ShortDword", REG_DWORD, std::string("\x2a\0", 2));
    struct Case {
        const wchar_t* name;
        DWORD bytes;
        int result;
        const wchar_t* text;
    };
    const Case cases[] = {
        {L"FullBinary", 520, 0, L""},
        {L"ShortBinary", 520, 1, L"abc"},
        {L"OddBinary", 520, 1, L"a"},
        {L"Qword", 520, 1, L"DCBA"},
        {L"Qword", 8, 0, L""},
        {L"Nothing", 520, 1, L""},
        {L"List", 520, 1, L"a"},
        {L"ShortDword", 520, 0, L""},
    };
    for (const Case& c : cases) {
        const Read read = QueryInto(c.name, c.bytes);
        EXPECT_EQ(read.result, c.result) << kelttest::Narrow(c.name) << " in " << c.bytes;
        EXPECT_EQ(read.text, c.text) << kelttest::Narrow(c.name) << " in " << c.bytes;
        EXPECT_TRUE(read.terminated) << kelttest::Narrow(c.name) << " in " << c.bytes;
        EXPECT_EQ(read.tail, L"####") << kelttest::Narrow(c.name) << " in " << c.bytes;
    }
}

TEST_F(RegistryKeyTest, MissingKeyAndBadBuffers)
{
    EXPECT_EQ(QueryInto(L"", 520, L"SOFTWARE\\KeltTest\\NoSuchKey").result, 0);
    EXPECT_EQ(QueryInto(L"", 520, L"SOFTWARE\\KeltTest\\NoSuchKey").text, L"");
    EXPECT_EQ(CHalvernRegKey::QueryValueText(HKEY_LOCAL_MACHINE, kTestKey, L"", nullptr, 520, 0), 0);
    wchar_t one = L'#';
    EXPECT_EQ(CHalvernRegKey::QueryValueText(HKEY_LOCAL_MACHINE, kTestKey, L"", &one, 1, 0), 0);
    EXPECT_EQ(one, L'#');
    EXPECT_EQ(CHalvernRegKey::KeyExists(HKEY_LOCAL_MACHINE, kTestKey, 0, 0), 1);
    EXPECT_EQ(CHalvernRegKey::KeyExists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\KeltTest\\NoSuchKey", 0, 0), 0);
}

// Allowed everything but reading: KEY_READ is refused, so the key does not count
// as there, and no value can be read from it.
TEST_F(RegistryKeyTest, KeyThatCannotBeOpenedForReading)
{
    {
        installer::UniqueHkey unreadable;
        ASSERT_EQ(RegCreateKeyExW(key_.get(), L"Unreadable", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, unreadable.put(),
                                  nullptr),
                  ERROR_SUCCESS);
        const wchar_t text[] = L"value";
        RegSetValueExW(unreadable.get(), L"", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text);
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(D;;KR;;;WD)(A;;KA;;;WD)",
                                                                         SDDL_REVISION_1, &descriptor, nullptr));
        const kelttest::UniqueLocalMemory descriptorMemory(descriptor);
        EXPECT_EQ(RegSetKeySecurity(unreadable.get(), DACL_SECURITY_INFORMATION, descriptor), ERROR_SUCCESS);
    }

    const std::wstring path = std::wstring(kTestKey) + L"\\Unreadable";
    EXPECT_EQ(CHalvernRegKey::KeyExists(HKEY_LOCAL_MACHINE, path.c_str(), 0, 0), 0);
    const Read read = QueryInto(L"", 520, path.c_str());
    EXPECT_EQ(read.result, 0);
    EXPECT_EQ(read.text, L"");
}

// This machine is AMD64: selectors 1 and 2 add their flags and reach the two views.
TEST_F(RegistryKeyTest, ViewsOnASixtyFourBitSystem)
{
    WORD architecture = 0;
    EXPECT_TRUE(installer::GetNativeProcessorArchitecture(&architecture));
    EXPECT_EQ(architecture, PROCESSOR_ARCHITECTURE_AMD64);
    EXPECT_TRUE(CHalvernRegKey::IsWindows64());
    // The cached routine gives the same answer again.
    EXPECT_TRUE(installer::GetNativeProcessorArchitecture(&architecture));
    EXPECT_EQ(architecture, PROCESSOR_ARCHITECTURE_AMD64);

    EXPECT_EQ(CHalvernRegKey::AddViewFlag(KEY_READ, 0), 0x20019u);
    EXPECT_EQ(CHalvernRegKey::AddViewFlag(KEY_READ, 1), 0x20219u);
    EXPECT_EQ(CHalvernRegKey::AddViewFlag(KEY_READ, 2), 0x20119u);
    EXPECT_EQ(CHalvernRegKey::AddViewFlag(KEY_READ, 7), 0x20019u);

    {
        installer::UniqueHkey key32;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kTestKey, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY,
                                  nullptr, key32.put(), nullptr),
                  ERROR_SUCCESS);
        const wchar_t text32[] = L"thirty-two";
        RegSetValueExW(key32.get(), L"View", 0, REG_SZ, reinterpret_cast<const BYTE*>(text32), sizeof text32);
    }
    SetText(L"View", L"sixty-four");

    EXPECT_EQ(QueryInto(L"View", 520, kTestKey, 0).text, L"sixty-four");
    EXPECT_EQ(QueryInto(L"View", 520, kTestKey, 1).text, L"thirty-two");
    EXPECT_EQ(QueryInto(L"View", 520, kTestKey, 2).text, L"sixty-four");
    EXPECT_EQ(QueryInto(L"View", 520, kTestKey, 5).text, L"sixty-four");
}

}  // namespace
