#include "actions/driver/device_removal.h"
#include "cleanup_scene.h"
#include "common/installer_session.h"
#include "common/log_file_reader.h"
#include "common/log_lines.h"
#include "frame/handles.h"
#include "frame/session.h"
#include "test_devices.h"

#include <cfgmgr32.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Wine 8's SetupDiSetClassInstallParamsW is a stub that returns FALSE, so every
// removal would end before the class installer. The test executable is linked
// with --wrap=__imp_SetupDiSetClassInstallParamsW: the module's code in this
// executable calls the stand-in below, which records the parameters and reports
// success. DIF_REMOVE then runs for real through Wine's default class installer.
namespace {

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
        if (size >= sizeof(SP_REMOVEDEVICE_PARAMS)) {
            const auto* removal = reinterpret_cast<const SP_REMOVEDEVICE_PARAMS*>(header);
            recorded.scope = removal->Scope;
            recorded.hardwareProfile = removal->HwProfile;
        }
    }
    return TRUE;
}

}  // namespace

// Failures that Wine cannot be brought to give: the executable also routes four
// more calls of the removal through stand-ins, which pass each call on unless a
// test has asked for it to fail (or, for the install parameters, for a restart).
namespace {

struct RemovalFaults {
    bool failSetClassInstallParams = false;
    int failListDetailCall = 0;  // the n-th call from now fails; 0: none
    bool failDeviceId = false;
    bool failClassInstaller = false;
    DWORD addedInstallFlags = 0;
};
RemovalFaults faults;
int listDetailCalls = 0;
DWORD realInstallParamsRead = 0;  // 0 or the error of the platform's read

BOOL WINAPI RecordedSetClassInstallParams(HDEVINFO set, PSP_DEVINFO_DATA device, PSP_CLASSINSTALL_HEADER header,
                                          DWORD size)
{
    FakeSetClassInstallParams(set, device, header, size);
    return faults.failSetClassInstallParams ? FALSE : TRUE;
}

}  // namespace

extern "C" {
void* __wrap___imp_SetupDiSetClassInstallParamsW = reinterpret_cast<void*>(&RecordedSetClassInstallParams);

extern decltype(&SetupDiGetDeviceInfoListDetailW) __real___imp_SetupDiGetDeviceInfoListDetailW;
extern decltype(&CM_Get_Device_ID_ExW) __real___imp_CM_Get_Device_ID_ExW;
extern decltype(&SetupDiCallClassInstaller) __real___imp_SetupDiCallClassInstaller;
extern decltype(&SetupDiGetDeviceInstallParamsW) __real___imp_SetupDiGetDeviceInstallParamsW;

static BOOL WINAPI FaultyListDetail(HDEVINFO set, PSP_DEVINFO_LIST_DETAIL_DATA_W detail)
{
    if (++listDetailCalls == faults.failListDetailCall) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return __real___imp_SetupDiGetDeviceInfoListDetailW(set, detail);
}

static CONFIGRET WINAPI FaultyDeviceId(DEVINST device, PWSTR buffer, ULONG length, ULONG flags, HMACHINE machine)
{
    if (faults.failDeviceId)
        return CR_NO_SUCH_DEVINST;
    return __real___imp_CM_Get_Device_ID_ExW(device, buffer, length, flags, machine);
}

static BOOL WINAPI FaultyClassInstaller(DI_FUNCTION function, HDEVINFO set, PSP_DEVINFO_DATA device)
{
    if (faults.failClassInstaller) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return __real___imp_SetupDiCallClassInstaller(function, set, device);
}

// Wine's read of the install parameters fails (0xE000020B, ERROR_NO_SUCH_DEVINST)
// once the device is removed: asked for a restart, the stand-in answers in its place.
static BOOL WINAPI InstallParamsWithFlags(HDEVINFO set, PSP_DEVINFO_DATA device, PSP_DEVINSTALL_PARAMS_W params)
{
    BOOL result = __real___imp_SetupDiGetDeviceInstallParamsW(set, device, params);
    realInstallParamsRead = result != FALSE ? 0 : GetLastError();
    if (faults.addedInstallFlags != 0 && params != nullptr) {
        if (!result) {
            const DWORD size = params->cbSize;
            *params = {};
            params->cbSize = size;
            result = TRUE;
        }
        params->Flags |= faults.addedInstallFlags;
    }
    return result;
}

decltype(&SetupDiGetDeviceInfoListDetailW) __wrap___imp_SetupDiGetDeviceInfoListDetailW = FaultyListDetail;
decltype(&CM_Get_Device_ID_ExW) __wrap___imp_CM_Get_Device_ID_ExW = FaultyDeviceId;
decltype(&SetupDiCallClassInstaller) __wrap___imp_SetupDiCallClassInstaller = FaultyClassInstaller;
decltype(&SetupDiGetDeviceInstallParamsW) __wrap___imp_SetupDiGetDeviceInstallParamsW = InstallParamsWithFlags;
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
    void SetUp() override
    {
        kelttest::RemoveTestDevices();
        recorded = {};
        faults = {};
        listDetailCalls = 0;
        scene.SetList(L"Class", L"UpperFilters", L"partmgr\0keltflt\0\0"s);
        scene.PlaceBinary();
        inf = scene.WriteInf(L"keltflt.inf", scene.StandardInfText());
        installer::SetCurrentSession(session.Handle());
        SetLastError(0);
    }
    void TearDown() override
    {
        faults = {};
        kelttest::RemoveTestDevices();
    }

    // The driver's traces as SetUp leaves them, and one device that carries its ID.
    void PrepareDevice()
    {
        kelttest::RemoveTestDevices();
        scene.SetList(L"Class", L"UpperFilters", L"partmgr\0keltflt\0\0"s);
        scene.PlaceBinary();
        ASSERT_TRUE(CreateTestDevice(L"ROOT\\KELTTEST\\0000", {L"KELTTEST\\KELTFLT"}));
        session.ClearLines();
        SetLastError(0);
    }

    // The lines of MsiUninstall over the fixture's INF and *KELTFLT.
    std::vector<std::wstring> MsiUninstallLines(const std::wstring& outcome, UINT result) const
    {
        return {
            L"### MsiUninstall ###",
            L"MsiGetProperty( CustomActionData ) inf file: " + inf,
            L"MsiGetProperty( CustomActionData ) hardware id: *KELTFLT",
            outcome,
            L"### MsiUninstall " + std::to_wstring(result) + L" ###",
        };
    }

    bool CleanedUp() const
    {
        return scene.List(L"Class", L"UpperFilters") == L"partmgr\0\0"s && !FileExists(scene.BinaryPath());
    }
    bool Untouched() const
    {
        return scene.List(L"Class", L"UpperFilters") == L"partmgr\0keltflt\0\0"s && FileExists(scene.BinaryPath());
    }

    CleanupScene scene;
    InstallerSession session;
    std::wstring inf;
};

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
    const installer::UniqueDevInfo set(
        SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT));
    ASSERT_TRUE(set);
    SP_DEVINFO_DATA device = {};
    device.cbSize = sizeof(device);
    ASSERT_TRUE(SetupDiOpenDeviceInfoW(set.get(), L"ROOT\\KELTTEST\\0000", nullptr, 0, &device));

    const auto hardwareIds = installer::ReadDeviceIdList(set.get(), device, SPDRP_HARDWAREID);
    const auto compatibleIds = installer::ReadDeviceIdList(set.get(), device, SPDRP_COMPATIBLEIDS);

    ASSERT_TRUE(hardwareIds);
    EXPECT_EQ(hardwareIds->ids, (std::vector<std::wstring_view>{L"KELTTEST\\A", L"KELTTEST\\B"}));
    EXPECT_FALSE(compatibleIds);  // never stored: reads as no list, which matches nothing
    EXPECT_FALSE(installer::MatchIdList(compatibleIds, keltinst::core::ParseHardwareIdPattern(L"*")));
}

// A removal that asks for a restart is as much a success of the custom action.
TEST_F(DeviceRemoval, MsiUninstallRemovesTheDeviceAndLogs)
{
    for (const DWORD addedFlags : {DWORD{0}, DWORD{DI_NEEDREBOOT}}) {
        SCOPED_TRACE(addedFlags);
        PrepareDevice();
        session.SetProperty(L"CustomActionData", L"<" + inf + L"><*KELTFLT>");
        session.ClearLines();
        faults.addedInstallFlags = addedFlags;

        EXPECT_EQ(MsiUninstall(session.Handle()), 0u);

        EXPECT_EQ(session.Lines(), MsiUninstallLines(L"uninstall success", 0)) << Describe(session.Lines());
        EXPECT_FALSE(DevicePresent(L"ROOT\\KELTTEST\\0000"));
        EXPECT_TRUE(CleanedUp());
    }
}

// No device matches: nothing is removed, the cleanup does not run, the action fails.
TEST_F(DeviceRemoval, MsiUninstallFailsWhenNoDeviceMatches)
{
    ASSERT_TRUE(CreateTestDevice(L"ROOT\\KELTTEST\\0000", {L"KELTTEST\\KELTFLT2"}));
    session.SetProperty(L"CustomActionData", L"<" + inf + L"><*KELTFLT>");
    session.ClearLines();
    SetLastError(0);

    EXPECT_EQ(MsiUninstall(session.Handle()), 1603u);

    EXPECT_EQ(session.Lines(), MsiUninstallLines(L"uninstall failed", 1603)) << Describe(session.Lines());
    EXPECT_TRUE(DevicePresent(L"ROOT\\KELTTEST\\0000"));
    EXPECT_EQ(recorded.calls, 0);
    EXPECT_TRUE(Untouched());
}

// The failures of the removal chain and the restart it may ask for. A removal
// that went through (0, or 1 when the device asks for a restart) is followed by
// the cleanup; a failed one leaves the device and the driver's traces alone.
TEST_F(DeviceRemoval, FailuresAndRestartsOfTheRemovalChain)
{
    struct Case {
        const char* label;
        RemovalFaults faults;
        UINT result;
        std::vector<std::wstring> lines;
    };
    const std::wstring detailOrId = L"SetupDiGetDeviceInfoListDetail() or CM_Get_Device_ID_Ex() failed";
    RemovalFaults restart;
    restart.addedInstallFlags = DI_NEEDRESTART;
    RemovalFaults reboot;
    reboot.addedInstallFlags = DI_NEEDREBOOT;
    RemovalFaults setDetail;
    setDetail.failListDetailCall = 1;
    RemovalFaults deviceDetail;
    deviceDetail.failListDetailCall = 2;
    RemovalFaults deviceId;
    deviceId.failDeviceId = true;
    RemovalFaults params;
    params.failSetClassInstallParams = true;
    RemovalFaults classInstaller;
    classInstaller.failClassInstaller = true;
    const Case cases[] = {
        {"restart needed", restart, 1, {}},
        {"reboot needed", reboot, 1, {}},
        {"detail of the device set", setDetail, 2, {L"SetupDiGetDeviceInfoListDetail() failed"}},
        {"detail of the device's set", deviceDetail, 2, {detailOrId}},
        {"device ID", deviceId, 2, {detailOrId}},
        {"class install parameters", params, 2, {}},
        {"class installer", classInstaller, 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PrepareDevice();
        listDetailCalls = 0;
        faults = c.faults;
        const UINT result = installer::RemoveDeviceByHardwareId(inf.c_str(), L"*KELTFLT");
        faults = {};
        EXPECT_EQ(result, c.result) << "install parameters read: " << realInstallParamsRead;
        EXPECT_EQ(kelttest::WithoutLastError(session.Lines()), c.lines) << Describe(session.Lines());
        const bool removed = c.result != 2;
        EXPECT_EQ(DevicePresent(L"ROOT\\KELTTEST\\0000"), !removed);
        EXPECT_TRUE(removed ? CleanedUp() : Untouched());
    }
}

TEST_F(DeviceRemoval, RefusesNullArguments)
{
    ASSERT_TRUE(CreateTestDevice(L"ROOT\\KELTTEST\\0000", {L"KELTTEST\\KELTFLT"}));

    EXPECT_EQ(installer::RemoveDeviceByHardwareId(nullptr, L"*KELTFLT"), 2u);
    EXPECT_EQ(installer::RemoveDeviceByHardwareId(inf.c_str(), nullptr), 2u);

    const std::vector<std::wstring> expected(2, L"invalid inf-file or hardware-id");
    EXPECT_EQ(session.Lines(), expected) << Describe(session.Lines());
    EXPECT_TRUE(DevicePresent(L"ROOT\\KELTTEST\\0000"));
}

TEST_F(DeviceRemoval, UninstallFuncLogsToTheHostLog)
{
    ASSERT_TRUE(CreateTestDevice(L"ROOT\\KELTTEST\\0000", {L"KELTTEST\\KELTFLT"}));
    installer::SetCurrentSession(0);
    const std::size_t before = kelttest::LogFileMessages(kelttest::ExecutableLogPath(), L".\\InstallFunctions").size();

    EXPECT_EQ(UninstallFunc(nullptr, L"*KELTFLT"), 1603u);
    EXPECT_TRUE(DevicePresent(L"ROOT\\KELTTEST\\0000"));
    EXPECT_EQ(UninstallFunc(inf.c_str(), L"*KELTFLT"), 0u);
    EXPECT_FALSE(DevicePresent(L"ROOT\\KELTTEST\\0000"));
    EXPECT_EQ(UninstallFunc(inf.c_str(), L"*KELTFLT"), 1603u);  // already gone

    const std::vector<std::wstring> all = kelttest::LogFileMessages(kelttest::ExecutableLogPath(), L".\\InstallFunctions");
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
