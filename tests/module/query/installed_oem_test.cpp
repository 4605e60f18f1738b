#include "actions/query/installed_oem.h"
#include "common/installer_session.h"
#include "common/log_lines.h"
#include "common/test_files.h"
#include "frame/handles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

using kelttest::Describe;
using kelttest::InstallerSession;
using kelttest::Narrow;

// The action logs both key paths word for word even when nothing is registered, so these constants
// serve as registry paths and as expected log lines.
constexpr const wchar_t* kBackupClassKey = L"SOFTWARE\\Classes\\CLSID\\{5D3F0A17-9C42-4B6E-8E21-C7A09B54F3D2}";
constexpr const wchar_t* kImageClassKey = L"SOFTWARE\\Classes\\CLSID\\{B7E24C09-3A5D-4F18-9D6C-2E81F0A4C675}";
constexpr const wchar_t* kGermanLine = L"OEM_PRODUCT_NAME und OEM_PRODUCT_VERSION konnten nicht ausgelesen werden.";

std::wstring Fixture(const wchar_t* name)
{
    // The fixture DLLs are looked up in the folder that the KELT_BIN environment variable names.
    return kelttest::EnvironmentPath(L"KELT_BIN") + L"\\" + name;
}

void RemoveClass(const wchar_t* classKey)
{
    // Takes the subkeys along, LocalServer32 included. The result is ignored because the key is
    // often absent.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, classKey);
}

// Registers a class key; with a server value, also its LocalServer32 default value.
void RegisterClass(const wchar_t* classKey, const std::optional<std::wstring>& serverValue)
{
    installer::UniqueHkey key;
    // A failed ASSERT leaves only this function, not the calling test, which then goes on with an
    // incomplete registration.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, classKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(), nullptr),
              ERROR_SUCCESS);
    // Tests whether a value is present, not whether it is empty: an empty string still creates
    // LocalServer32 with an empty default value.
    if (!serverValue)
        return;
    const std::wstring serverKey = std::wstring(classKey) + L"\\LocalServer32";
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, serverKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(),
                              nullptr),
              ERROR_SUCCESS);
    // REG_SZ data counts its terminator, so the empty text takes 2 bytes and a path of 259
    // characters takes 520.
    const DWORD bytes = static_cast<DWORD>((serverValue->size() + 1) * sizeof(wchar_t));
    EXPECT_EQ(RegSetValueExW(key.get(), L"", 0, REG_SZ, reinterpret_cast<const BYTE*>(serverValue->c_str()), bytes),
              ERROR_SUCCESS);
}

// The two engine classes start and end unregistered; a copy of the image engine
// fixture lies in a folder whose name has a space, for quoted paths.
class InstalledOemTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Clears keys that an aborted run may have left, since such a run never reached TearDown.
        RemoveClass(kBackupClassKey);
        RemoveClass(kImageClassKey);
        const std::wstring folder = temp_.File(L"Engine Server");
        ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
        spacedImage_ = folder + L"\\engine_image.dll";
        ASSERT_TRUE(CopyFileW(Fixture(L"engine_image.dll").c_str(), spacedImage_.c_str(), FALSE));
    }
    // The framework calls this after a failed ASSERT too, so registrations do not leak into the
    // next test.
    void TearDown() override
    {
        RemoveClass(kBackupClassKey);
        RemoveClass(kImageClassKey);
    }

    kelttest::TempDirectory temp_;
    // Path of the copy inside temp_, without quotes; tests add the quotes themselves.
    std::wstring spacedImage_;
};

struct OemRun {
    UINT result;
    std::wstring name;
    std::wstring version;
    std::vector<std::wstring> lines;

    // Returns the line after each "ServerExe:" label in log order, which shows which servers were
    // tried and in what sequence. Both lines lose their last-error suffix before use, and a label
    // that ends the log is passed over because nothing follows it.
    std::vector<std::wstring> ServerExeLines() const
    {
        std::vector<std::wstring> paths;
        for (std::size_t i = 0; i + 1 < lines.size(); ++i)
            if (kelttest::WithoutLastErrorSuffix(lines[i]) == L"ServerExe:")
                paths.push_back(kelttest::WithoutLastErrorSuffix(lines[i + 1]));
        return paths;
    }
    bool HasGermanLine() const
    {
        return std::any_of(lines.begin(), lines.end(),
                           [](const std::wstring& line) { return kelttest::WithoutLastErrorSuffix(line) == kGermanLine; });
    }
};

OemRun RunOem()
{
    InstallerSession session;
    // Starts the action with a clean error code, whatever the session setup left behind.
    SetLastError(0);
    const UINT result = MsiGetInstalledOem(session.Handle());
    return {result, session.Property(installer::lpOemProductNamePropertyName), session.Property(installer::lpOemProductVersionPropertyName),
            session.Lines()};
}

TEST_F(InstalledOemTest, OnlyTheImageEngineRegistered)
{
    const std::wstring server = Fixture(L"engine_image.dll");
    RegisterClass(kImageClassKey, server);
    const OemRun run = RunOem();
    ASSERT_EQ(run.result, 0u);
    // The whole log is compared, so order counts: both class keys come before the first server
    // path, and the name is written before the version. The unregistered backup engine leaves no
    // "ServerExe:" line.
    const std::vector<std::wstring> expected = {
        L"MsiGetInstalledOem: ->",
        L"BackupEngineComServerCLSID:",
        kBackupClassKey,
        L"ImageEngineComServerCLSID:",
        kImageClassKey,
        L"ServerExe:",
        server,
        L"OEM_PRODUCT_NAME:",
        L"Halvern Vorlix Image Engine",
        L"OEM_PRODUCT_VERSION:",
        L"12.5.1.0",
        L"### SetInstallerProperty (Name, Value):",
        L"OEM_PRODUCT_NAME",
        L"Halvern Vorlix Image Engine",
        L"### success ###",
        L"### SetInstallerProperty (Name, Value):",
        L"OEM_PRODUCT_VERSION",
        L"12.5.1.0",
        L"### success ###",
        L"MsiGetInstalledOem: <-",
    };
    EXPECT_EQ(run.lines, expected) << Describe(run.lines);
    EXPECT_EQ(run.name, L"Halvern Vorlix Image Engine");
    EXPECT_EQ(run.version, L"12.5.1.0");
}

TEST_F(InstalledOemTest, NothingRegisteredSetsEmptyProperties)
{
    const OemRun run = RunOem();
    EXPECT_EQ(run.result, 0u);
    // Finding nothing is no error: both properties are still written, with empty values, and the
    // action returns 0.
    const std::vector<std::wstring> expected = {
        L"MsiGetInstalledOem: ->",
        L"BackupEngineComServerCLSID:",
        kBackupClassKey,
        L"ImageEngineComServerCLSID:",
        kImageClassKey,
        kGermanLine,
        L"OEM_PRODUCT_NAME:",
        L"",
        L"OEM_PRODUCT_VERSION:",
        L"",
        L"### SetInstallerProperty (Name, Value):",
        L"OEM_PRODUCT_NAME",
        L"",
        L"### success ###",
        L"### SetInstallerProperty (Name, Value):",
        L"OEM_PRODUCT_VERSION",
        L"",
        L"### success ###",
        L"MsiGetInstalledOem: <-",
    };
    EXPECT_EQ(run.lines, expected) << Describe(run.lines);
}

TEST_F(InstalledOemTest, RegistrationsAndResources)
{
    const std::wstring backup = Fixture(L"engine_backup.dll");
    const std::wstring image = Fixture(L"engine_image.dll");
    const std::wstring noResource = Fixture(L"engine_no_resource.dll");
    const std::wstring quotedWithArgument = L"\"" + spacedImage_ + L"\" /Automation";
    // The expected path lacks just the first and last characters of the quoted value, so the
    // closing quote stays and the argument loses its final letter. No file has that name, so this
    // server yields no strings.
    const std::wstring quotedWithArgumentPath = spacedImage_ + L"\" /Automatio";
    // With its terminator this value needs 264 characters and does not fit the 260-character
    // buffer. The next one needs exactly 260 and does.
    const std::wstring longPath = L"C:\\" + std::wstring(256, L'p') + L".exe";  // 263 characters
    const std::wstring longestPath = L"C:\\" + std::wstring(252, L'p') + L".exe";  // 259 characters
    using Server = std::optional<std::wstring>;
    // No registration at all, as opposed to an empty string, which registers a server with an
    // empty path.
    const Server none;

    struct Case {
        const char* label;
        Server backup;
        Server image;
        const wchar_t* name;
        const wchar_t* version;
        // The server paths expected in the log, in the order tried; a value that cannot be read
        // adds no entry.
        std::vector<std::wstring> serverExe;
        // Whether the line for "neither engine could be read" is expected.
        bool german;
    };
    const Case cases[] = {
        {"both with resources: only the backup engine is read", backup, image, L"Halvern Vorlix Backup Engine",
         L"12.6.0.3", {backup}, false},
        {"backup engine without resource", noResource, image, L"Halvern Vorlix Image Engine", L"12.5.1.0",
         {noResource, image}, false},
        {"backup engine file missing", temp_.File(L"missing.exe"), image, L"Halvern Vorlix Image Engine",
         L"12.5.1.0", {temp_.File(L"missing.exe"), image}, false},
        {"quoted path", L"\"" + spacedImage_ + L"\"", none, L"Halvern Vorlix Image Engine", L"12.5.1.0",
         {spacedImage_}, false},
        {"quoted path with argument keeps quote and cut argument", quotedWithArgument, none, L"", L"",
         {quotedWithArgumentPath}, true},
        {"quoted path with argument, then the image engine", quotedWithArgument, image,
         L"Halvern Vorlix Image Engine", L"12.5.1.0", {quotedWithArgumentPath, image}, false},
        {"two quotes give the empty path", L"\"\"", none, L"", L"", {L""}, true},
        {"two translations, version only in the second", none, Fixture(L"engine_two_translations.dll"),
         L"Image Engine / Abbild-Engine", L" / 12.5.2.7", {Fixture(L"engine_two_translations.dll")}, false},
        {"two translations without either value", Fixture(L"engine_no_values.dll"), image, L" / ", L" / ",
         {Fixture(L"engine_no_values.dll")}, false},
        {"truncated translation table", Fixture(L"engine_truncated_table.dll"), none, L"Truncated Table",
         L"3.1.0.0", {Fixture(L"engine_truncated_table.dll")}, false},
        {"server value of 263 characters is not readable", longPath, image, L"Halvern Vorlix Image Engine",
         L"12.5.1.0", {image}, false},
        {"server value of 259 characters fits", longestPath, none, L"", L"", {longestPath}, true},
        {"empty server value", L"", none, L"", L"", {L""}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // SetUp runs once for the whole table, so without this a backup engine from an earlier
        // case would still be found in a case that has none.
        RemoveClass(kBackupClassKey);
        RemoveClass(kImageClassKey);
        if (c.backup)
            RegisterClass(kBackupClassKey, c.backup);
        if (c.image)
            RegisterClass(kImageClassKey, c.image);
        const OemRun run = RunOem();
        EXPECT_EQ(run.result, 0u);
        EXPECT_EQ(run.name, c.name) << Describe(run.lines);
        EXPECT_EQ(run.version, c.version) << Describe(run.lines);
        EXPECT_EQ(run.ServerExeLines(), c.serverExe) << Describe(run.lines);
        EXPECT_EQ(run.HasGermanLine(), c.german) << Describe(run.lines);
    }
}

// A server value of another type than text is read as its raw bytes, ended
// inside the 260-character buffer; one that fills the buffer is not readable.
TEST_F(InstalledOemTest, ServerValueThatIsNotText)
{
    const std::wstring image = Fixture(L"engine_image.dll");
    struct Case {
        const char* label;
        DWORD type;
        std::string bytes;
        std::vector<std::wstring> serverExe;
    };
    // The bytes are UTF-16 text with the low byte first, given with explicit lengths because a
    // plain literal would end at its first zero. Six bytes read as "abc". The 520 bytes make 260
    // characters and leave no room for a terminator, so that server is skipped without a
    // "ServerExe:" line, whereas missing data reads as an empty path and is logged.
    const Case cases[] = {
        {"binary value filling the buffer", REG_BINARY, std::string(520, 'A'), {image}},
        {"short binary value", REG_BINARY, std::string("a\0b\0c\0", 6), {L"abc", image}},
        {"quadword", REG_QWORD, std::string("D\0C\0B\0A\0", 8), {L"DCBA", image}},
        {"no data", REG_NONE, std::string(), {L"", image}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RemoveClass(kBackupClassKey);
        RemoveClass(kImageClassKey);
        // Creates LocalServer32 with an empty text. The RegSetKeyValueW call then replaces that
        // default value with the case's own type and bytes, which RegisterClass cannot write
        // because it stores REG_SZ only.
        RegisterClass(kBackupClassKey, std::wstring());
        const std::wstring serverKey = std::wstring(kBackupClassKey) + L"\\LocalServer32";
        ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, serverKey.c_str(), L"", c.type, c.bytes.data(),
                                  static_cast<DWORD>(c.bytes.size())),
                  ERROR_SUCCESS);
        RegisterClass(kImageClassKey, image);
        const OemRun run = RunOem();
        EXPECT_EQ(run.result, 0u);
        EXPECT_EQ(run.ServerExeLines(), c.serverExe) << Describe(run.lines);
        // None of the backup values leads to a file with version strings, so the image engine
        // supplies the name in every case.
        EXPECT_EQ(run.name, L"Halvern Vorlix Image Engine") << Describe(run.lines);
    }
}

TEST_F(InstalledOemTest, ClassKeyWithoutServerKeyIsSkipped)
{
    // Creates the class key alone. Unlike an empty server value, which is logged as an empty path,
    // a missing LocalServer32 leaves no "ServerExe:" line.
    RegisterClass(kBackupClassKey, std::nullopt);
    RegisterClass(kImageClassKey, Fixture(L"engine_image.dll"));
    const OemRun run = RunOem();
    EXPECT_EQ(run.ServerExeLines(), std::vector<std::wstring>{Fixture(L"engine_image.dll")}) << Describe(run.lines);
    EXPECT_EQ(run.name, L"Halvern Vorlix Image Engine");
}

TEST_F(InstalledOemTest, ReadVersionStringsLeavesOutputsAloneOnFailure)
{
    // Marker texts: had a failing call cleared or partly filled its outputs, they would be gone.
    // The last call shows that success replaces both.
    std::wstring name = L"before";
    std::wstring version = L"before";
    EXPECT_FALSE(installer::ReadVersionStrings(Fixture(L"engine_no_resource.dll").c_str(), name, version));
    EXPECT_FALSE(installer::ReadVersionStrings(L"", name, version));
    EXPECT_EQ(name, L"before");
    EXPECT_EQ(version, L"before");
    EXPECT_TRUE(installer::ReadVersionStrings(Fixture(L"engine_backup.dll").c_str(), name, version));
    EXPECT_EQ(name, L"Halvern Vorlix Backup Engine");
    EXPECT_EQ(version, L"12.6.0.3");
}

TEST_F(InstalledOemTest, FailedWriteFailsTheAction)
{
    // Gives the action real values, so that the failure comes from writing the properties and not
    // from an empty search.
    RegisterClass(kImageClassKey, Fixture(L"engine_image.dll"));
    // The action does not get this session's handle; it is only held open while the calls with the
    // invalid handle run.
    InstallerSession session;
    for (const DWORD lastError : {DWORD{0}, DWORD{5}}) {
        SetLastError(lastError);
        const UINT result = MsiGetInstalledOem(0xDEAD);
        // Read before any check or output can change it, because the result is compared with it.
        const DWORD afterwards = GetLastError();
        EXPECT_NE(result, 0u) << "last error before " << lastError;
        // A nonzero error code is passed on as the result; if it is 0, the action must still fail,
        // with ERROR_INSTALL_FAILURE.
        EXPECT_EQ(result, afterwards != 0 ? afterwards : static_cast<DWORD>(ERROR_INSTALL_FAILURE));
        std::printf("last error %lu before, %lu after: result %u\n", lastError, afterwards, result);
    }
}

}  // namespace
