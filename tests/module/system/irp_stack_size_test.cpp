#include "actions/system/irp_stack_size.h"
#include "common/installer_session.h"
#include "common/test_files.h"
#include "frame/handles.h"
#include "common/log_lines.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

// Wine's registry never refuses a write to a key opened with the right to set
// values: RegSetValueExW goes through this stand-in, which passes the call on
// unless a test has asked for the writes to fail.
namespace {
bool failWrites = false;
}  // namespace

extern "C" {
extern decltype(&RegSetValueExW) __real___imp_RegSetValueExW;

static LSTATUS WINAPI FailableSetValue(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data,
                                       DWORD size)
{
    if (failWrites)
        return ERROR_ACCESS_DENIED;
    return __real___imp_RegSetValueExW(key, name, reserved, type, data, size);
}

decltype(&RegSetValueExW) __wrap___imp_RegSetValueExW = FailableSetValue;
}

namespace {

using installer::UniqueHkey;
using kelttest::Describe;
using kelttest::InstallerSession;

constexpr const wchar_t* kParametersKey = L"SYSTEM\\CurrentControlSet\\Services\\LanmanServer\\Parameters";
constexpr const wchar_t* kValueName = L"IRPStackSize";

// Type and raw bytes are kept uninterpreted, so a value of any registry type can be written back
// exactly as it was read.
struct StoredValue {
    std::wstring name;
    DWORD type;
    std::vector<BYTE> data;
};

// The server's parameters key with IRPStackSize removed for the test; the key's
// values as they were come back afterwards.
class IrpStackSizeTest : public testing::Test {
protected:
    void SetUp() override
    {
        UniqueHkey key;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kParametersKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  key.put(), nullptr),
                  ERROR_SUCCESS);
        // Enumeration ends at the first error, which is also how the end of the list shows.
        // Nothing is deleted inside the loop, because that would shift the indexes and skip
        // values.
        for (DWORD index = 0;; ++index) {
            wchar_t name[256];
            // Must be reset on every round: the call replaces the capacity with the length of the
            // name it found.
            DWORD nameChars = 256;
            DWORD type = 0;
            DWORD bytes = 0;
            if (RegEnumValueW(key.get(), index, name, &nameChars, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS)
                break;
            StoredValue value{name, type, std::vector<BYTE>(bytes)};
            ASSERT_EQ(RegQueryValueExW(key.get(), name, nullptr, nullptr, value.data.data(), &bytes), ERROR_SUCCESS);
            saved_.push_back(std::move(value));
        }
        // Done only after the copy, so an existing value is among those restored. The result is
        // ignored because the value may be absent.
        RegDeleteValueW(key.get(), kValueName);
    }

    void TearDown() override
    {
        UniqueHkey key;
        // Creates rather than opens, since a test may have deleted the whole key.
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, kParametersKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(),
                        nullptr);
        // Removes what the test left; without this, a value absent before the test would stay
        // behind, as no saved copy would overwrite it.
        RegDeleteValueW(key.get(), kValueName);
        for (const StoredValue& value : saved_)
            RegSetValueExW(key.get(), value.name.c_str(), 0, value.type, value.data.data(),
                           static_cast<DWORD>(value.data.size()));
    }

    static void Store(DWORD type, const void* data, DWORD bytes)
    {
        ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, kParametersKey, kValueName, type, data, bytes), ERROR_SUCCESS);
    }

    struct Read {
        DWORD type;
        DWORD bytes;
        DWORD number;
    };
    // Accepts any type so that callers can check the type themselves. The buffer holds four bytes;
    // a larger value makes the read fail and looks the same as a missing one.
    static std::optional<Read> Stored()
    {
        Read read{0, sizeof(DWORD), 0};
        if (RegGetValueW(HKEY_LOCAL_MACHINE, kParametersKey, kValueName, RRF_RT_ANY, &read.type, &read.number,
                         &read.bytes) != ERROR_SUCCESS)
            return std::nullopt;
        return read;
    }

    std::vector<StoredValue> saved_;
};

// An empty stored means the value is absent when the action runs.
struct RaiseCase {
    std::optional<DWORD> stored;
    DWORD raised;
};

class IrpRaiseTest : public IrpStackSizeTest, public testing::WithParamInterface<RaiseCase> {};

TEST_P(IrpRaiseTest, AddsFiveUpToFifty)
{
    const RaiseCase& c = GetParam();
    if (c.stored)
        Store(REG_DWORD, &*c.stored, sizeof(DWORD));
    InstallerSession session;
    SetLastError(0);
    EXPECT_EQ(MsiIncreaseIrpStackSize(session.Handle()), 0u);
    const std::vector<std::wstring> expected = {
        L"### MsiIncreaseIrpStackSize ###",
        L"increase IRPStackSize to " + std::to_wstring(c.raised),
        L"### MsiIncreaseIrpStackSize 0 ###",
    };
    EXPECT_EQ(session.Lines(), expected) << Describe(session.Lines());
    const auto stored = Stored();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(stored->bytes, sizeof(DWORD));
    EXPECT_EQ(stored->number, c.raised);
}

// An absent value gives the same 20 as a stored 15. 48 + 5 = 53 is cut to 50, and 60 is lowered to
// 50. 0xFFFFFFFE + 5 would wrap to 3 in 32 bits, so that case checks that the limit holds despite
// overflow.
INSTANTIATE_TEST_SUITE_P(Values, IrpRaiseTest,
                         testing::Values(RaiseCase{std::nullopt, 20}, RaiseCase{15, 20}, RaiseCase{45, 50},
                                         RaiseCase{48, 50}, RaiseCase{50, 50}, RaiseCase{60, 50},
                                         RaiseCase{0xFFFFFFFE, 50}));

// The second run starts from what the first one stored: 15 becomes 20, then 25.
TEST_F(IrpStackSizeTest, EveryRunRaisesAgain)
{
    const DWORD fifteen = 15;
    Store(REG_DWORD, &fifteen, sizeof(fifteen));
    for (const DWORD expected : {20u, 25u}) {
        InstallerSession session;
        SetLastError(0);
        EXPECT_EQ(MsiIncreaseIrpStackSize(session.Handle()), 0u);
        ASSERT_TRUE(Stored());
        EXPECT_EQ(Stored()->number, expected);
    }
}

// Only a 4-byte REG_DWORD is a setting: a value of another type or size counts as
// none, so 15 is assumed and 20 written as a 4-byte REG_DWORD.
TEST_F(IrpStackSizeTest, ValueThatIsNoFourByteNumberIsReplacedByTwenty)
{
    struct Case {
        const char* label;
        DWORD type;
        std::string bytes;
    };
    // Lengths are given explicitly because the bytes contain zeros. Misread as numbers, these
    // values would show: 7 would give 12, and the digit's bytes (55) or the big-endian bytes would
    // give 50, never 20.
    const Case cases[] = {
        {"text of one digit, four bytes", REG_SZ, std::string("7\0\0\0", 4)},
        {"longer text", REG_SZ, std::string("n\0o\0t\0 \0a\0 \0n\0u\0m\0b\0e\0r\0\0\0", 26)},
        {"number of two bytes", REG_DWORD, std::string("\x07\0", 2)},
        {"binary of four bytes", REG_BINARY, std::string("\x07\0\0\0", 4)},
        {"big-endian number", REG_DWORD_BIG_ENDIAN, std::string("\0\0\0\x07", 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Store(c.type, c.bytes.data(), static_cast<DWORD>(c.bytes.size()));
        InstallerSession session;
        SetLastError(0);
        EXPECT_EQ(MsiIncreaseIrpStackSize(session.Handle()), 0u);
        const std::vector<std::wstring> expected = {
            L"### MsiIncreaseIrpStackSize ###",
            L"increase IRPStackSize to 20",
            L"### MsiIncreaseIrpStackSize 0 ###",
        };
        EXPECT_EQ(session.Lines(), expected) << Describe(session.Lines());
        const auto stored = Stored();
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->type, static_cast<DWORD>(REG_DWORD));
        EXPECT_EQ(stored->bytes, sizeof(DWORD));
        EXPECT_EQ(stored->number, 20u);
    }
}

TEST_F(IrpStackSizeTest, MissingKeyFailsWithoutClosingLine)
{
    // The fixture saves values but no subkeys, so the test stops before deleting a key that has
    // some.
    UniqueHkey key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kParametersKey, 0, KEY_READ, key.put()), ERROR_SUCCESS);
    DWORD subkeys = 0;
    ASSERT_EQ(RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(subkeys, 0u) << "the parameters key has subkeys; they would be lost";
    // An open handle would keep the deleted key alive until it is closed.
    key.reset();
    ASSERT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, kParametersKey), ERROR_SUCCESS);

    InstallerSession session;
    SetLastError(0);
    EXPECT_EQ(MsiIncreaseIrpStackSize(session.Handle()), static_cast<UINT>(ERROR_INSTALL_FAILURE));
    const std::vector<std::wstring> expected = {L"### MsiIncreaseIrpStackSize ###", L"RegOpenKeyEx() failed"};
    EXPECT_EQ(session.Lines(), expected) << Describe(session.Lines());
}

// A value that cannot be written gives 2 and the closing line; the value stays.
TEST_F(IrpStackSizeTest, FailedWriteGivesTwoWithClosingLine)
{
    const DWORD thirty = 30;
    for (const bool stored : {true, false}) {
        SCOPED_TRACE(stored ? "value stored" : "no value");
        RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kParametersKey, kValueName);
        if (stored)
            Store(REG_DWORD, &thirty, sizeof(thirty));
        InstallerSession session;
        SetLastError(0);
        failWrites = true;
        const UINT result = MsiIncreaseIrpStackSize(session.Handle());
        failWrites = false;
        EXPECT_EQ(result, 2u);
        const std::vector<std::wstring> expected = {
            L"### MsiIncreaseIrpStackSize ###",
            L"RegSetValueEx() failed",
            L"### MsiIncreaseIrpStackSize 2 ###",
        };
        EXPECT_EQ(session.Lines(), expected) << Describe(session.Lines());
        const auto after = Stored();
        EXPECT_EQ(after.has_value(), stored);
        if (after && stored) {
            EXPECT_EQ(after->number, thirty);
        }
    }
}

// An empty stored means the action must leave the value absent; result is the probe's exit code.
struct OldWindowsCase {
    const wchar_t* wineVersion;  // nullptr: the prefix's own version
    const char* majorVersion;
    DWORD result;
    std::optional<DWORD> stored;
};

class IrpOldWindowsTest : public IrpStackSizeTest, public testing::WithParamInterface<OldWindowsCase> {
protected:
    // Wine applies settings under AppDefaults only to the program of that name, so the test
    // process keeps its own version.
    static constexpr const wchar_t* kProbeDefaults = L"Software\\Wine\\AppDefaults\\old_windows_probe.exe";
    void TearDown() override
    {
        RegDeleteKeyW(HKEY_CURRENT_USER, kProbeDefaults);
        IrpStackSizeTest::TearDown();
    }
};

// The Windows version of a process is fixed when it starts: the action runs in a
// probe process to which Wine presents the version under test.
TEST_P(IrpOldWindowsTest, OnlyWindowsFiveAndLaterAreRaised)
{
    const OldWindowsCase& c = GetParam();
    if (c.wineVersion != nullptr) {
        // Has to be written before the probe starts. The size counts the terminator: nt40 takes 10
        // bytes.
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kProbeDefaults, L"Version", REG_SZ, c.wineVersion,
                                  static_cast<DWORD>((wcslen(c.wineVersion) + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }
    const kelttest::TempDirectory folder;
    const std::wstring report = folder.File(L"major.txt");
    const std::wstring probe = kelttest::EnvironmentPath(L"KELT_BIN") + L"\\old_windows_probe.exe";
    // Quotes keep paths with spaces whole. The string is not const because CreateProcessW may
    // write to its command line buffer.
    std::wstring commandLine = L"\"" + probe + L"\" \"" + report + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                               nullptr, &startup, &process));
    const installer::UniqueKernelHandle processHandle(process.hProcess);
    const installer::UniqueKernelHandle threadHandle(process.hThread);
    ASSERT_EQ(WaitForSingleObject(process.hProcess, 30000), WAIT_OBJECT_0);
    DWORD exitCode = 0;
    ASSERT_TRUE(GetExitCodeProcess(process.hProcess, &exitCode));

    const std::vector<unsigned char> seen = kelttest::ReadFileBytes(report);
    std::string majorVersion(seen.begin(), seen.end());
    // Cuts trailing line ends: "4\r\n" becomes "4". If nothing else is there, npos + 1 is 0 and
    // the whole text is erased.
    majorVersion.erase(majorVersion.find_last_not_of("\r\n") + 1);
    // Shows that the version setting took effect; without it, the exit code could belong to
    // another version.
    EXPECT_EQ(majorVersion, c.majorVersion);
    EXPECT_EQ(exitCode, c.result);
    const auto stored = Stored();
    EXPECT_EQ(stored.has_value(), c.stored.has_value());
    if (stored && c.stored) {
        EXPECT_EQ(stored->number, *c.stored);
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, IrpOldWindowsTest,
                         testing::Values(OldWindowsCase{L"nt40", "4", 2, std::nullopt},
                                         OldWindowsCase{nullptr, "6", 0, 20}));

}  // namespace
