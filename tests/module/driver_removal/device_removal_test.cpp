#include "actions/driver/device_removal.h"
#include "cleanup_scene.h"
#include "common/installer_session.h"
#include "frame/session.h"
#include "host_log_reader.h"
#include "test_devices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Wine 8's SetupDiSetClassInstallParamsW is a stub that returns FALSE, so every
// removal would end before the class installer. The test executable is linked
// with --wrap=__imp_SetupDiSetClassInstallParamsW: the module's code in this
// executable calls the stand-in below, which records the parameters and reports
// success. DIF_REMOVE then runs for real through Wine's default class installer.
namespace {

// A field left at 0 while calls has risen means that the header was null or too short to hold it.
struct RecordedParams {
    int calls = 0;
    DI_FUNCTION function = 0;
    DWORD scope = 0;
    DWORD hardwareProfile = 0;
    DWORD size = 0;
};
RecordedParams recorded;

BOOL WINAPI FakeSetClassInstallParams(HDEVINFO, PSP_DEVINFO_DATA, PSP_CLASSINSTALL_HEADER header, DWORD size)
{
    ++recorded.calls;
    recorded.size = size;
    if (header != nullptr) {
        recorded.function = header->InstallFunction;
        // Scope and profile exist only in the larger removal structure, which begins with the
        // header. The size check keeps a bare header from being read past its end.
        if (size >= sizeof(SP_REMOVEDEVICE_PARAMS)) {
            const auto* removal = reinterpret_cast<const SP_REMOVEDEVICE_PARAMS*>(header);
            recorded.scope = removal->Scope;
            recorded.hardwareProfile = removal->HwProfile;
        }
    }
    return TRUE;
}

}  // namespace

extern "C" {
// Under --wrap this variable takes the place of the import pointer, so it must hold the function's
// address. The module's indirect call loads it from here.
void* __wrap___imp_SetupDiSetClassInstallParamsW = reinterpret_cast<void*>(&FakeSetClassInstallParams);
}

namespace {

using namespace std::string_literals;
using kelttest::CleanupScene;
using kelttest::CreateTestDevice;
using kelttest::Describe;
using kelttest::DevicePresent;
using kelttest::FileExists;
using kelttest::InstallerSession;

// Devices below ROOT\KELTTEST with IDs that no device of a fresh prefix has, and
// the driver's traces for the cleanup that follows a removal.
class DeviceRemoval : public testing::Test {
protected:
    // Devices are removed here as well as in TearDown, since a run that was broken off may have
    // left some behind, and a stray match could be removed in place of the test's own device.
    void SetUp() override
    {
        kelttest::RemoveTestDevices();
        recorded = {};
        // The s suffix matters: it keeps the embedded nulls of the multi-string, whereas a plain
        // literal converted to std::wstring would end after "partmgr".
        scene.SetList(L"Class", L"UpperFilters", L"partmgr\0keltflt\0\0"s);
        scene.PlaceBinary();
        inf = scene.WriteInf(L"keltflt.inf", scene.StandardInfText());
        installer::SetCurrentSession(session.Handle());
        // A leftover last error would be appended to logged lines and spoil the exact comparisons.
        SetLastError(0);
    }
    void TearDown() override { kelttest::RemoveTestDevices(); }

    // The foreign filter partmgr must survive. A cleanup that deleted the whole value would fail
    // here too.
    bool CleanedUp() const
    {
        return scene.List(L"Class", L"UpperFilters") == L"partmgr\0\0"s && !FileExists(scene.BinaryPath());
    }
    // Not the opposite of CleanedUp: after a partial cleanup both are false.
    bool Untouched() const
    {
        return scene.List(L"Class", L"UpperFilters") == L"partmgr\0keltflt\0\0"s && FileExists(scene.BinaryPath());
    }

    CleanupScene scene;
    InstallerSession session;
    std::wstring inf;
};

// Both devices carry the same ID, so only the rule of stopping at the first match spares the
// second. The lower-case pattern also shows that case is ignored: the star covers "KELTTEST\DUO_"
// and "keltduo" matches the rest.
TEST_F(DeviceRemoval, RemovesOnlyTheFirstOfTwoMatchingDevices)
{
    ASSERT_TRUE(CreateTestDevice(L"ROOT\\KELTTEST\\0000", {L"KELTTEST\\DUO_KELTDUO"}));
    ASSERT_TRUE(CreateTestDevice(L"ROOT\\KELTTEST\\0001", {L"KELTTEST\\DUO_KELTDUO"}));

    EXPECT_EQ(installer::RemoveDeviceByHardwareId(inf.c_str(), L"*keltduo"), 0u) << Describe(session.Lines());

    EXPECT_FALSE(DevicePresent(L"ROOT\\KELTTEST\\0000"));
    EXPECT_TRUE(DevicePresent(L"ROOT\\KELTTEST\\0001"));
    EXPECT_EQ(recorded.calls, 1);
    EXPECT_EQ(recorded.function, static_cast<DI_FUNCTION>(DIF_REMOVE));
    EXPECT_EQ(recorded.scope, static_cast<DWORD>(DI_REMOVEDEVICE_GLOBAL));
    EXPECT_EQ(recorded.hardwareProfile, 0u);
    EXPECT_EQ(recorded.size, sizeof(SP_REMOVEDEVICE_PARAMS));
    EXPECT_TRUE(CleanedUp());
}

TEST_F(DeviceRemoval, MatchesThroughCompatibleIdsAlone)
{
    // The hardware ID cannot match the pattern, which leaves the compatible ID, where the star
    // stands for "COMPAT_".
    ASSERT_TRUE(CreateTestDevice(L"ROOT\\KELTTEST\\0000", {L"KELTTEST\\HW_OTHER"}, {L"KELTTEST\\COMPAT_KELTCMP"}));

    EXPECT_EQ(installer::RemoveDeviceByHardwareId(inf.c_str(), L"KELTTEST\\*KELTCMP"), 0u);

    EXPECT_FALSE(DevicePresent(L"ROOT\\KELTTEST\\0000"));
    EXPECT_TRUE(CleanedUp());
}

// The matching ID comes last in a list of more than 8,192 bytes: it is found only
// when the second read gets the whole list.
TEST_F(DeviceRemoval, ReadsAHardwareIdListLongerThanTheFirstBuffer)
{
    std::vector<std::wstring> ids;
    std::size_t bytes = 0;
    while (bytes <= 8192) {
        ids.push_back(L"KELTTEST\\FILLER_" + std::to_wstring(ids.size()));
        // Counts each ID with its terminator: "KELTTEST\FILLER_0" is 17 characters and takes 36
        // bytes. The loop ends after 211 fillers at 8,220 bytes, so the last ID starts beyond the
        // first 8,192.
        bytes += (ids.back().size() + 1) * sizeof(wchar_t);
    }
    ids.push_back(L"KELTTEST\\*LAST_KELTLONG");
    ASSERT_TRUE(CreateTestDevice(L"ROOT\\KELTTEST\\0000", ids));

    EXPECT_EQ(installer::RemoveDeviceByHardwareId(inf.c_str(), L"@'KELTTEST\\*last_keltlong"), 0u);

    EXPECT_FALSE(DevicePresent(L"ROOT\\KELTTEST\\0000"));
}

TEST_F(DeviceRemoval, ReadDeviceIdListGivesTheStoredIdsInOrder)
{
    ASSERT_TRUE(CreateTestDevice(L"ROOT\\KELTTEST\\0000", {L"KELTTEST\\A", L"KELTTEST\\B"}));
    const HDEVINFO set = SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
    ASSERT_NE(set, INVALID_HANDLE_VALUE);
    SP_DEVINFO_DATA device = {};
    // SetupAPI checks cbSize and rejects the structure when it is not set.
    device.cbSize = sizeof(device);
    ASSERT_TRUE(SetupDiOpenDeviceInfoW(set, L"ROOT\\KELTTEST\\0000", nullptr, 0, &device));

    const auto hardwareIds = installer::ReadDeviceIdList(set, device, SPDRP_HARDWAREID);
    const auto compatibleIds = installer::ReadDeviceIdList(set, device, SPDRP_COMPATIBLEIDS);
    // Released before the assertions, because a failing ASSERT leaves the test at once. The ID
    // lists are compared afterwards, so they must not depend on the set.
    SetupDiDestroyDeviceInfoList(set);

    ASSERT_TRUE(hardwareIds);
    EXPECT_EQ(hardwareIds->ids, (std::vector<std::wstring_view>{L"KELTTEST\\A", L"KELTTEST\\B"}));
    EXPECT_FALSE(compatibleIds);  // never stored: reads as no list, which matches nothing
    // The pattern "*" would match any ID, so a false result can only come from the missing list.
    EXPECT_FALSE(installer::MatchIdList(compatibleIds, keltinst::core::ParseHardwareIdPattern(L"*")));
}

TEST_F(DeviceRemoval, MsiUninstallRemovesTheDeviceAndLogs)
{
    ASSERT_TRUE(CreateTestDevice(L"ROOT\\KELTTEST\\0000", {L"KELTTEST\\KELTFLT"}));
    // The action takes both arguments from this one property, each in angle brackets, the INF path
    // first.
    session.SetProperty(L"CustomActionData", L"<" + inf + L"><*KELTFLT>");
    // Drops lines logged before the call. The last error is cleared as well, because creating the
    // device may have left a code.
    session.ClearLines();
    SetLastError(0);

    EXPECT_EQ(MsiUninstall(session.Handle()), 0u);

    const std::vector<std::wstring> expected = {
        L"### MsiUninstall ###",
        L"MsiGetProperty( CustomActionData ) inf file: " + inf,
        L"MsiGetProperty( CustomActionData ) hardware id: *KELTFLT",
        L"uninstall success",
        L"### MsiUninstall 0 ###",
    };
    EXPECT_EQ(session.Lines(), expected) << Describe(session.Lines());
    EXPECT_FALSE(DevicePresent(L"ROOT\\KELTTEST\\0000"));
    EXPECT_TRUE(CleanedUp());
}

// No device matches: nothing is removed, the cleanup does not run, the action fails.
TEST_F(DeviceRemoval, MsiUninstallFailsWhenNoDeviceMatches)
{
    // A near miss: the pattern has no star at its end, so the trailing 2 prevents the match.
    ASSERT_TRUE(CreateTestDevice(L"ROOT\\KELTTEST\\0000", {L"KELTTEST\\KELTFLT2"}));
    session.SetProperty(L"CustomActionData", L"<" + inf + L"><*KELTFLT>");
    session.ClearLines();
    SetLastError(0);

    EXPECT_EQ(MsiUninstall(session.Handle()), 1603u);

    const std::vector<std::wstring> expected = {
        L"### MsiUninstall ###",
        L"MsiGetProperty( CustomActionData ) inf file: " + inf,
        L"MsiGetProperty( CustomActionData ) hardware id: *KELTFLT",
        L"uninstall failed",
        L"### MsiUninstall 1603 ###",
    };
    EXPECT_EQ(session.Lines(), expected) << Describe(session.Lines());
    EXPECT_TRUE(DevicePresent(L"ROOT\\KELTTEST\\0000"));
    // The removal parameters were never set, so the run ended before the class installer.
    EXPECT_EQ(recorded.calls, 0);
    EXPECT_TRUE(Untouched());
}

TEST_F(DeviceRemoval, RefusesNullArguments)
{
    // A matching device is present, so its survival is due to the refused arguments and not to a
    // lack of matches.
    ASSERT_TRUE(CreateTestDevice(L"ROOT\\KELTTEST\\0000", {L"KELTTEST\\KELTFLT"}));

    EXPECT_EQ(installer::RemoveDeviceByHardwareId(nullptr, L"*KELTFLT"), 2u);
    EXPECT_EQ(installer::RemoveDeviceByHardwareId(inf.c_str(), nullptr), 2u);

    // One line for each of the two refused calls.
    const std::vector<std::wstring> expected(2, L"invalid inf-file or hardware-id");
    EXPECT_EQ(session.Lines(), expected) << Describe(session.Lines());
    EXPECT_TRUE(DevicePresent(L"ROOT\\KELTTEST\\0000"));
}

TEST_F(DeviceRemoval, UninstallFuncLogsToTheHostLog)
{
    ASSERT_TRUE(CreateTestDevice(L"ROOT\\KELTTEST\\0000", {L"KELTTEST\\KELTFLT"}));
    // Without a session the messages go to the host log file, which is what this test reads.
    installer::SetCurrentSession(0);
    // The log may already hold messages from earlier calls, so only those after this count are
    // compared.
    const std::size_t before = kelttest::HostLogMessages().size();

    // The null path is logged as "-", and the entry point answers 1603 where
    // RemoveDeviceByHardwareId itself returns 2.
    EXPECT_EQ(UninstallFunc(nullptr, L"*KELTFLT"), 1603u);
    EXPECT_TRUE(DevicePresent(L"ROOT\\KELTTEST\\0000"));
    EXPECT_EQ(UninstallFunc(inf.c_str(), L"*KELTFLT"), 0u);
    EXPECT_FALSE(DevicePresent(L"ROOT\\KELTTEST\\0000"));
    EXPECT_EQ(UninstallFunc(inf.c_str(), L"*KELTFLT"), 1603u);  // already gone

    const std::vector<std::wstring> all = kelttest::HostLogMessages();
    const std::vector<std::wstring> lines(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    const std::vector<std::wstring> expected = {
        L"### Uninstall ###", L"inf file: -",          L"hardware id: *KELTFLT", L"uninstall failed",
        L"### Uninstall 1603 ###",
        L"### Uninstall ###", L"inf file: " + inf,     L"hardware id: *KELTFLT", L"uninstall success",
        L"### Uninstall 0 ###",
        L"### Uninstall ###", L"inf file: " + inf,     L"hardware id: *KELTFLT", L"uninstall failed",
        L"### Uninstall 1603 ###",
    };
    EXPECT_EQ(lines, expected) << Describe(lines);
    EXPECT_TRUE(CleanedUp());
}

}  // namespace
