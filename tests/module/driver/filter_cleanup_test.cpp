#include "actions/driver/filter_cleanup.h"
#include "cleanup_scene.h"

#include "frame/handles.h"

#include <windows.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <cctype>
#include <string>

// Wine's registry never refuses a write to a key opened with full access. This
// executable routes RegSetValueExW through the stand-in below, which passes the
// call on unless a test has asked for the n-th write from now to fail.
namespace {
// 0 turns the failure off; otherwise this is the number, counted from 1, of the write to refuse.
// Set writeCalls to 0 along with it.
int failWriteCall = 0;
int writeCalls = 0;
}  // namespace

extern "C" {
extern decltype(&RegSetValueExW) __real___imp_RegSetValueExW;

static LSTATUS WINAPI FailableSetValue(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data,
                                       DWORD size)
{
    // While failWriteCall is 0 the second operand is not evaluated, so ordinary writes are not
    // counted. With 1, the first write is refused; the next raises writeCalls to 2 and passes.
    if (failWriteCall != 0 && ++writeCalls == failWriteCall)
        return ERROR_ACCESS_DENIED;
    return __real___imp_RegSetValueExW(key, name, reserved, type, data, size);
}

decltype(&RegSetValueExW) __wrap___imp_RegSetValueExW = FailableSetValue;
}

namespace {

using namespace std::string_literals;
using kelttest::CleanupScene;
using kelttest::FileExists;
using kelttest::RegistryData;
using installer::CleanupFiltersAndBinaries;

// Spells each NUL as the two characters \0, so a failure message shows where entries end. The cast
// keeps one byte per character, which suits the ASCII names used here.
std::string Show(const RegistryData& data)
{
    std::string text;
    for (const wchar_t c : data)
        text += c == L'\0' ? std::string("\\0") : std::string(1, static_cast<char>(c));
    return text;
}

struct ListCase {
    const char* label;
    RegistryData classBefore, deviceBefore;
    RegistryData classAfter, deviceAfter;
    bool binaryDeleted;
    DWORD type = REG_MULTI_SZ;  // of both lists, before and after
};

class FilterCleanupLists : public testing::TestWithParam<ListCase> {};

// The standard INF names keltflt in Class\UpperFilters, then in Device\LowerFilters.
TEST_P(FilterCleanupLists, RemovesTheDriverNameAndDeletesTheBinaryOnlyAfterARemoval)
{
    const ListCase& c = GetParam();
    CleanupScene scene;
    scene.SetList(L"Class", L"UpperFilters", c.classBefore, c.type);
    scene.SetList(L"Device", L"LowerFilters", c.deviceBefore, c.type);
    scene.PlaceBinary();
    const std::wstring inf = scene.WriteInf(L"keltflt.inf", scene.StandardInfText());

    CleanupFiltersAndBinaries(inf.c_str());

    EXPECT_EQ(Show(scene.List(L"Class", L"UpperFilters")), Show(c.classAfter));
    EXPECT_EQ(Show(scene.List(L"Device", L"LowerFilters")), Show(c.deviceAfter));
    // A list written back keeps the type it had.
    EXPECT_EQ(scene.ListType(L"Class", L"UpperFilters"), c.type);
    EXPECT_EQ(scene.ListType(L"Device", L"LowerFilters"), c.type);
    EXPECT_EQ(!FileExists(scene.BinaryPath()), c.binaryDeleted);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, FilterCleanupLists,
    testing::Values(
        // The device list has no keltflt but is written back after the class list
        // lost it: the write stops at its empty entry.
        ListCase{"once", L"partmgr\0keltflt\0volsnap\0\0"s, L"other\0\0tail\0\0"s, L"partmgr\0volsnap\0\0"s,
                 L"other\0\0"s, true},
        ListCase{"twice, in the second list only", L"partmgr\0\0tail\0\0"s, L"keltflt\0x\0keltflt\0\0"s,
                 L"partmgr\0\0tail\0\0"s, L"x\0\0"s, true},
        ListCase{"alone", L"keltflt\0\0"s, L"keltflt\0\0"s, L"\0"s, L"\0"s, true},
        // Service names are not case-sensitive.
        ListCase{"other letter case", L"KeltFlt\0\0tail\0\0"s, L"x\0KELTFLT\0\0"s, L"\0"s, L"x\0\0"s, true},
        ListCase{"one character off", L"keltfla\0\0"s, L"keltflt_\0\0"s, L"keltfla\0\0"s, L"keltflt_\0\0"s, false},
        ListCase{"not stored", L"partmgr\0\0"s, L"keltflt2\0\0"s, L"partmgr\0\0"s, L"keltflt2\0\0"s, false},
        // Lists stored as another type than REG_MULTI_SZ are written back as that type.
        ListCase{"expandable text", L"partmgr\0keltflt\0\0"s, L"other\0\0tail\0\0"s, L"partmgr\0\0"s,
                 L"other\0\0"s, true, REG_EXPAND_SZ},
        ListCase{"binary", L"keltflt\0volsnap\0\0"s, L"keltflt\0\0"s, L"volsnap\0\0"s, L"\0"s, true,
                 REG_BINARY}),
    [](const testing::TestParamInfo<ListCase>& param) {
        std::string name;
        for (const char* p = param.param.label; *p != '\0'; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

// A list that may still name the driver keeps every binary, also when a later
// list is cleaned: a listed filter whose driver is gone can keep its device (a
// disk among them) from starting. Such a list is one whose write fails, or a key
// that exists and cannot be opened; a key that is not there names nothing.
TEST(FilterCleanup, AListLeftBehindKeepsTheBinary)
{
    enum class Trouble { FailedWrite, DeniedKey, MissingKey };
    struct Case {
        const char* label;
        Trouble trouble;
        RegistryData deviceBefore;
        RegistryData classAfter;
        RegistryData deviceAfter;
        DWORD listError;
        bool binaryDeleted;
    };
    const Case cases[] = {
        {"failed write, no later removal", Trouble::FailedWrite, L"other\0\0"s, L"partmgr\0keltflt\0\0"s,
         L"other\0\0"s, ERROR_ACCESS_DENIED, false},
        {"failed write, a later removal written", Trouble::FailedWrite, L"keltflt\0other\0\0"s,
         L"partmgr\0keltflt\0\0"s, L"other\0\0"s, ERROR_ACCESS_DENIED, false},
        {"class key denied", Trouble::DeniedKey, L"keltflt\0other\0\0"s, L"partmgr\0keltflt\0\0"s,
         L"other\0\0"s, ERROR_ACCESS_DENIED, false},
        {"class key missing", Trouble::MissingKey, L"keltflt\0other\0\0"s, L"<missing>"s, L"other\0\0"s, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CleanupScene scene;
        if (c.trouble != Trouble::MissingKey)
            scene.SetList(L"Class", L"UpperFilters", L"partmgr\0keltflt\0\0"s);
        scene.SetList(L"Device", L"LowerFilters", c.deviceBefore);
        scene.PlaceBinary();
        const std::wstring inf = scene.WriteInf(L"keltflt.inf", scene.StandardInfText());

        PSECURITY_DESCRIPTOR denied = nullptr;
        installer::UniqueHkey classKey;
        if (c.trouble == Trouble::DeniedKey) {
            ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(D;;KA;;;WD)", SDDL_REVISION_1,
                                                                             &denied, nullptr));
            ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, scene.KeyPath(L"Class").c_str(), 0, WRITE_DAC | READ_CONTROL,
                                    classKey.put()),
                      ERROR_SUCCESS);
            ASSERT_EQ(RegSetKeySecurity(classKey.get(), DACL_SECURITY_INFORMATION, denied), ERROR_SUCCESS);
        }
        writeCalls = 0;
        failWriteCall = c.trouble == Trouble::FailedWrite ? 1 : 0;  // the class list's write
        const installer::CleanupResult result = CleanupFiltersAndBinaries(inf.c_str());
        failWriteCall = 0;
        if (denied != nullptr) {
            PSECURITY_DESCRIPTOR open = nullptr;
            ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;KA;;;WD)", SDDL_REVISION_1,
                                                                             &open, nullptr));
            RegSetKeySecurity(classKey.get(), DACL_SECURITY_INFORMATION, open);
            LocalFree(open);
            LocalFree(denied);
        }

        EXPECT_EQ(Show(scene.List(L"Class", L"UpperFilters")), Show(c.classAfter));
        EXPECT_EQ(Show(scene.List(L"Device", L"LowerFilters")), Show(c.deviceAfter));
        EXPECT_EQ(result.listError, c.listError);
        if (c.listError != 0) {
            EXPECT_EQ(result.list, scene.KeyPath(L"Class") + L" UpperFilters");
        }
        EXPECT_EQ(!FileExists(scene.BinaryPath()), c.binaryDeleted);
    }
}

// A list over 8,192 bytes is read in full, and its other entries keep their order.
TEST(FilterCleanup, ReadsAListLargerThanTheFirstBuffer)
{
    CleanupScene scene;
    RegistryData before, after;
    for (int i = 0; i < 600; ++i) {
        const std::wstring name = L"filter_number_" + std::to_wstring(i);
        before += name + L'\0';
        after += name + L'\0';
        // The driver's name starts after 8,908 characters, at byte 17,816, so a read cut off at
        // 8,192 bytes, or at twice that, would miss it.
        if (i == 500)
            before += L"keltflt"s + L'\0';
    }
    before += L'\0';
    after += L'\0';
    ASSERT_GT(before.size() * sizeof(wchar_t), 2u * 8192u);
    scene.SetList(L"Class", L"UpperFilters", before);
    scene.PlaceBinary();

    CleanupFiltersAndBinaries(scene.WriteInf(L"keltflt.inf", scene.StandardInfText()).c_str());

    EXPECT_EQ(scene.List(L"Class", L"UpperFilters"), after);
    EXPECT_FALSE(FileExists(scene.BinaryPath()));
}

struct InfCase {
    const char* label;
    std::string bytes;  // empty: no INF file at all
};

class FilterCleanupLeavesAlone : public testing::TestWithParam<InfCase> {};

// INFs that name nothing the cleanup can use: the lists and the binary stay.
TEST_P(FilterCleanupLeavesAlone, ChangesNothing)
{
    CleanupScene scene;
    const RegistryData list = L"keltflt\0partmgr\0\0"s;
    scene.SetList(L"Class", L"UpperFilters", list);
    scene.SetList(L"Device", L"LowerFilters", list);
    scene.PlaceBinary();

    std::string bytes = GetParam().bytes;
    const std::wstring keyPath = scene.KeyPath(L"Class");
    // Replaces the five characters of the marker and searches from the start again, so the loop
    // ends only if the key path does not contain the marker itself.
    for (std::size_t at = bytes.find("@KEY@"); at != std::string::npos; at = bytes.find("@KEY@"))
        bytes.replace(at, 5, std::string(keyPath.begin(), keyPath.end()));
    const std::wstring inf = bytes.empty() ? scene.Root() + L"\\missing.inf" : scene.WriteInfBytes(L"keltflt.inf", bytes);

    const installer::CleanupResult result = CleanupFiltersAndBinaries(inf.c_str());

    // A missing INF is reported as an open error, while an INF that opens but names nothing usable
    // is no error.
    EXPECT_EQ(result.openError, GetParam().bytes.empty() ? static_cast<DWORD>(ERROR_FILE_NOT_FOUND) : 0u);
    EXPECT_EQ(result.readError, 0u);
    EXPECT_EQ(scene.List(L"Class", L"UpperFilters"), list);
    EXPECT_EQ(scene.List(L"Device", L"LowerFilters"), list);
    EXPECT_TRUE(FileExists(scene.BinaryPath()));
}

// Puts the UTF-16LE mark first and a zero byte after each character, so K becomes 4B 00; this is
// right for ASCII text only.
std::string Utf16(const std::string& text)
{
    std::string bytes = "\xff\xfe";
    for (const char c : text) {
        bytes.push_back(c);
        bytes.push_back('\0');
    }
    return bytes;
}

// %12% is the INF directory ID of the drivers directory. The cases below that have an INF pair
// this usable line with an unusable list line, so the binary stays because nothing was removed,
// not for want of a file name.
const std::string kServiceLine = "ServiceBinary = %12%\\keltflt.sys\r\n";

// unknown_token defines ClassKeys but uses ClassKey, so the token has no value. too_few_fields
// lacks the filter name, and key_only the flags as well.
INSTANTIATE_TEST_SUITE_P(
    Infs, FilterCleanupLeavesAlone,
    testing::Values(
        InfCase{"missing", ""},
        InfCase{"utf16_without_mark", Utf16(kServiceLine + "HKLM, @KEY@, UpperFilters, 0x00010008, keltflt\r\n").substr(2)},
        InfCase{"too_few_fields", kServiceLine + "HKLM, @KEY@, UpperFilters, 0x00010008\r\n"},
        InfCase{"key_only", kServiceLine + "HKLM, @KEY@, UpperFilters\r\n"},
        InfCase{"missing_key", kServiceLine + "HKLM, SYSTEM\\KeltTest\\NoSuchKey, UpperFilters, 0x00010008, keltflt\r\n"},
        InfCase{"unknown_token", kServiceLine + "HKLM, %ClassKey%, UpperFilters, 0x00010008, keltflt\r\n"
                                                "[Strings]\r\nClassKeys = @KEY@\r\n"},
        InfCase{"missing_value", kServiceLine + "HKLM, @KEY@, NoSuchFilters, 0x00010008, keltflt\r\n"},
        InfCase{"name_one_character_off", kServiceLine + "HKLM, @KEY@, UpperFilters, 0x00010008, keltflu\r\n"}),
    [](const testing::TestParamInfo<InfCase>& param) { return std::string(param.param.label); });

class FilterCleanupInfForms : public testing::TestWithParam<InfCase> {};

// Every form of an INF that names the driver takes it out of the list (the other
// names stay, in order) and deletes its binary.
TEST_P(FilterCleanupInfForms, TakeTheDriverOut)
{
    CleanupScene scene;
    scene.SetList(L"Class", L"UpperFilters", L"partmgr\0keltflt\0volsnap\0\0"s);
    scene.PlaceBinary();
    std::string bytes = GetParam().bytes;
    const std::wstring keyPath = scene.KeyPath(L"Class");
    for (std::size_t at = bytes.find("@KEY@"); at != std::string::npos; at = bytes.find("@KEY@"))
        bytes.replace(at, 5, std::string(keyPath.begin(), keyPath.end()));
    // The mark only flags the case here: it is cut off and Utf16 adds it again. The conversion
    // must follow the key replacement, as the zero bytes would break up @KEY@ and hide it from
    // find.
    if (bytes.compare(0, 2, "\xff\xfe") == 0)
        bytes = Utf16(bytes.substr(2));

    const installer::CleanupResult result = CleanupFiltersAndBinaries(scene.WriteInfBytes(L"keltflt.inf", bytes).c_str());

    EXPECT_EQ(result.openError, 0u);
    EXPECT_EQ(result.readError, 0u);
    EXPECT_EQ(Show(scene.List(L"Class", L"UpperFilters")), Show(L"partmgr\0volsnap\0\0"s));
    EXPECT_FALSE(FileExists(scene.BinaryPath()));
}

// Has no line end, so a case can add CR LF, LF or nothing. The token cases also show that token
// and section names ignore letter case, that quotes around a value are dropped and that a
// semicolon ends the value.
const std::string kFilterLine = "HKLM, @KEY@, UpperFilters, 0x00010008, keltflt";

// "\xff\xfe" first: the rest is written as UTF-16LE after the mark.
INSTANTIATE_TEST_SUITE_P(
    Infs, FilterCleanupInfForms,
    testing::Values(
        InfCase{"cr_lf", kServiceLine + kFilterLine + "\r\n"},
        InfCase{"lf", "ServiceBinary = %12%\\keltflt.sys\n" + kFilterLine + "\n"},
        InfCase{"no_final_line_end", kServiceLine + kFilterLine},
        InfCase{"utf16", "\xff\xfe" + kServiceLine + kFilterLine + "\r\n"},
        InfCase{"key_word_case", "servicebinary = %12%\\KELTFLT.SYS\r\nhklm, @KEY@, upperfilters, 0x00010008, keltflt\r\n"},
        InfCase{"name_case", kServiceLine + "HKLM, @KEY@, UpperFilters, 0x00010008, KeltFlt\r\n"},
        InfCase{"token_key", kServiceLine + "HKLM, %ClassKey%, UpperFilters, 0x00010008, keltflt\r\n"
                                            "[Strings]\r\nClassKey = \"@KEY@\"\r\n"},
        InfCase{"token_value_name", kServiceLine + "HKLM, @KEY@, %Filters%, 0x00010008, keltflt\r\n"
                                                   "[Strings]\r\nfilters = UpperFilters\r\n"},
        InfCase{"token_filter_name", kServiceLine + "HKLM, @KEY@, UpperFilters, 0x00010008, %Driver%\r\n"
                                                    "[strings]\r\nDriver = keltflt ; its service\r\n"}),
    [](const testing::TestParamInfo<InfCase>& param) { return std::string(param.param.label); });

// The INF names the file; only a plain name inside the drivers directory is
// deleted. Names that would reach out of it are passed over.
TEST(FilterCleanup, DeletesOnlyPlainNamesInsideTheDriversDirectory)
{
    CleanupScene scene;
    scene.SetList(L"Class", L"UpperFilters", L"keltflt\0\0"s);
    scene.PlaceBinary();
    // One step up from the drivers directory lies system32, two steps up the root; a file waits at
    // each place to show whether a name got out.
    const std::wstring outside = scene.Root() + L"\\system32\\victim.sys";
    const std::wstring rooted = scene.Root() + L"\\victim.sys";
    ASSERT_TRUE(kelttest::WriteFileBytes(outside, "keep"));
    ASSERT_TRUE(kelttest::WriteFileBytes(rooted, "keep"));
    const std::wstring rootText = scene.Root();
    const std::string root(rootText.begin(), rootText.end());
    const std::wstring keyPath = scene.KeyPath(L"Class");
    // In the INF below, the third name is the parent directory itself, and the fourth joins the
    // root's drive prefix to a file name, which makes it relative to that drive's current
    // directory. The quoted plain name is the one that deletes the binary, so refused names do not
    // stop the lines after them.
    const std::string key(keyPath.begin(), keyPath.end());
    // Without the check the first two would reach system32 and the system root.
    const std::string inf = "ServiceBinary = %12%\\../victim.sys\r\n"
                            "ServiceBinary = %12%\\../../victim.sys\r\n"
                            "ServiceBinary = %12%\\..\r\n"
                            "ServiceBinary = " + root.substr(0, 2) + "victim.sys\r\n"
                            "ServiceBinary = \"keltflt.sys\"\r\n"
                            "ServiceBinary\r\n"
                            "HKLM, " + key + ", UpperFilters, 0x00010008, keltflt\r\n";

    CleanupFiltersAndBinaries(scene.WriteInfBytes(L"keltflt.inf", inf).c_str());

    EXPECT_EQ(scene.List(L"Class", L"UpperFilters"), L"\0"s);
    EXPECT_FALSE(FileExists(scene.BinaryPath()));
    EXPECT_TRUE(FileExists(outside));
    EXPECT_TRUE(FileExists(rooted));
}

// Without SystemRoot there is no drivers directory: the lists are cleaned, no
// file is deleted.
TEST(FilterCleanup, DeletesNothingWithoutSystemRoot)
{
    CleanupScene scene;
    scene.SetList(L"Class", L"UpperFilters", L"keltflt\0\0"s);
    scene.PlaceBinary();
    const std::wstring inf = scene.WriteInf(L"keltflt.inf", scene.StandardInfText());
    // Null removes the variable instead of leaving it empty. This comes after the INF is written,
    // so the cleanup and not the setup meets its absence.
    SetEnvironmentVariableW(L"SystemRoot", nullptr);

    CleanupFiltersAndBinaries(inf.c_str());

    // The name was removed, which in the other tests is enough to delete the binary; here there is
    // no directory to look in.
    EXPECT_EQ(scene.List(L"Class", L"UpperFilters"), L"\0"s);
    EXPECT_TRUE(FileExists(scene.BinaryPath()));
}

}  // namespace
