#include "actions/driver/device_removal.h"

#include "actions/driver/driver_result.h"
#include "actions/driver/filter_cleanup.h"
#include "frame/handles.h"
#include "frame/host_log.h"
#include "frame/installer_log.h"
#include "frame/properties.h"
#include "frame/session.h"

#include <cfgmgr32.h>

namespace installer {

namespace {

// 8,192 bytes for the platform, and room for two more terminators.
constexpr DWORD kIdListBytes = 8192;
constexpr DWORD kIdListChars = kIdListBytes / sizeof(wchar_t) + 2;
constexpr ULONG kDeviceIdChars = 200;

}  // namespace

std::optional<DeviceIdList> ReadDeviceIdList(HDEVINFO deviceInfoSet, SP_DEVINFO_DATA& deviceInfoData,
                                             DWORD property)
{
    DeviceIdList list;
    list.buffer = AllocateWideBuffer(kIdListChars);
    if (!list.buffer)
        return std::nullopt;

    DWORD type = 0;
    DWORD requiredSize = 0;
    DWORD bufferBytes = kIdListBytes;
    // A value over 8,192 bytes fails the first call, which reports the size it needs, and the loop
    // retries with that size. It repeats instead of retrying once, so a value that grows between
    // two calls is still read.
    while (!SetupDiGetDeviceRegistryPropertyW(deviceInfoSet, &deviceInfoData, property, &type,
                                              reinterpret_cast<BYTE*>(list.buffer.get()), bufferBytes,
                                              &requiredSize)) {
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || type != REG_MULTI_SZ)
            return std::nullopt;
        // bufferBytes leaves out the two extra characters: for 10,000 bytes, 5,002 characters are
        // allocated but only 5,000 are offered to the call, so the terminators written after the
        // loop stay in bounds.
        list.buffer = AllocateWideBuffer(requiredSize / sizeof(wchar_t) + 2);
        if (!list.buffer)
            return std::nullopt;
        bufferBytes = requiredSize;
    }

    // Double-terminated whatever the stored form: the buffer always has the room.
    const DWORD end = requiredSize / sizeof(wchar_t);
    list.buffer[end] = L'\0';
    list.buffer[end + 1] = L'\0';
    list.ids = keltinst::core::SplitIdList(list.buffer.get(), end + 2);
    return list;
}

bool MatchIdList(const std::optional<DeviceIdList>& list, const keltinst::core::HardwareIdPattern& pattern)
{
    return list && keltinst::core::MatchIdList(list->ids, pattern);
}

UINT RemoveDevice(HDEVINFO deviceInfoSet, SP_DEVINFO_DATA& deviceInfoData)
{
    SP_DEVINFO_LIST_DETAIL_DATA_W detail = {};
    detail.cbSize = sizeof(detail);
    wchar_t deviceId[kDeviceIdChars] = {};
    if (!SetupDiGetDeviceInfoListDetailW(deviceInfoSet, &detail) ||
        CM_Get_Device_ID_ExW(deviceInfoData.DevInst, deviceId, kDeviceIdChars, 0, detail.RemoteMachineHandle) !=
            CR_SUCCESS) {
        WriteInstallerLog(L"SetupDiGetDeviceInfoListDetail() or CM_Get_Device_ID_Ex() failed");
        // Not removed: the cleanup must not run for a device that is still there.
        return kDriverFailed;
    }

    SP_REMOVEDEVICE_PARAMS removal = {};
    // cbSize covers the header alone; the size of the whole structure goes to
    // SetupDiSetClassInstallParamsW as its last argument.
    removal.ClassInstallHeader.cbSize = sizeof(SP_CLASSINSTALL_HEADER);
    removal.ClassInstallHeader.InstallFunction = DIF_REMOVE;
    removal.Scope = DI_REMOVEDEVICE_GLOBAL;
    removal.HwProfile = 0;
    // The parameters must be stored for the device before DIF_REMOVE is sent, because the removal
    // takes its scope from them; if storing fails, the request is not sent.
    if (!SetupDiSetClassInstallParamsW(deviceInfoSet, &deviceInfoData, &removal.ClassInstallHeader,
                                       sizeof(removal)) ||
        !SetupDiCallClassInstaller(DIF_REMOVE, deviceInfoSet, &deviceInfoData))
        return kDriverFailed;

    SP_DEVINSTALL_PARAMS_W params = {};
    params.cbSize = sizeof(params);
    // The removal has already succeeded here, so flags that cannot be read count as no restart
    // request instead of a failure.
    if (SetupDiGetDeviceInstallParamsW(deviceInfoSet, &deviceInfoData, &params) &&
        (params.Flags & (DI_NEEDRESTART | DI_NEEDREBOOT)) != 0)
        return kDriverDoneRestart;
    return kDriverDone;
}

UINT RemoveDeviceByHardwareId(const wchar_t* infPath, const wchar_t* hardwareId)
{
    if (infPath == nullptr || hardwareId == nullptr) {
        WriteInstallerLog(L"invalid inf-file or hardware-id");
        return kDriverFailed;
    }
    const keltinst::core::HardwareIdPattern pattern = keltinst::core::ParseHardwareIdPattern(hardwareId);

    UINT result = kDriverFailed;
    {
        const UniqueDevInfo devices(
            SetupDiGetClassDevsExW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT, nullptr, nullptr,
                                   nullptr));
        if (!devices)
            return kDriverFailed;

        SP_DEVINFO_LIST_DETAIL_DATA_W detail = {};
        detail.cbSize = sizeof(detail);
        if (!SetupDiGetDeviceInfoListDetailW(devices.get(), &detail)) {
            WriteInstallerLog(L"SetupDiGetDeviceInfoListDetail() failed");
            return kDriverFailed;
        }

        SP_DEVINFO_DATA device = {};
        device.cbSize = sizeof(device);
        for (DWORD index = 0; SetupDiEnumDeviceInfo(devices.get(), index, &device); ++index) {
            const std::optional<DeviceIdList> hardwareIds = ReadDeviceIdList(devices.get(), device, SPDRP_HARDWAREID);
            const std::optional<DeviceIdList> compatibleIds =
                ReadDeviceIdList(devices.get(), device, SPDRP_COMPATIBLEIDS);
            if (MatchIdList(hardwareIds, pattern) || MatchIdList(compatibleIds, pattern)) {
                result = RemoveDevice(devices.get(), device);
                break;
            }
        }
    }

    if (result == kDriverDone || result == kDriverDoneRestart)
        ReportCleanup(infPath, CleanupFiltersAndBinaries(infPath),
                      L"inf file could not be read, filters and binaries left", ResultChannel::InstallerLog);
    return result;
}

}  // namespace installer

extern "C" UINT __stdcall MsiUninstall(MSIHANDLE session)
{
    return installer::RunDriverCustomAction(session, {L"MsiUninstall", L"uninstall success", L"uninstall failed"},
                                            installer::RemoveDeviceByHardwareId);
}

extern "C" UINT __stdcall UninstallFunc(const wchar_t* infPath, const wchar_t* hardwareId)
{
    return installer::RunDriverHostEntry({L"Uninstall", L"uninstall success", L"uninstall failed"}, infPath,
                                         hardwareId, installer::RemoveDeviceByHardwareId);
}
