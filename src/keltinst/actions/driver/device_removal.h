// Removal of the first present device whose hardware or compatible IDs match a
// hardware-ID pattern, followed by the filter and binary cleanup of its INF.
#pragma once

#include "core/hardware_id_pattern.h"
#include "frame/buffers.h"

#include <windows.h>
#include <msi.h>
#include <setupapi.h>

#include <optional>
#include <string_view>
#include <vector>

namespace installer {

// The strings of one multi-string device property, pointing into the buffer
// that holds the value; both go together.
struct DeviceIdList {
    WideBuffer buffer;
    std::vector<std::wstring_view> ids;
};

// Enumerates the present devices of all classes, removes the first that matches
// hardwareId and, when it went, cleans up after infPath. Returns 0 or 1 (restart
// asked for) for a removed device, 2 otherwise.
UINT RemoveDeviceByHardwareId(const wchar_t* infPath, const wchar_t* hardwareId);

// Removes one device through its class installer. Returns 0, 1 or 2 as above.
UINT RemoveDevice(HDEVINFO deviceInfoSet, SP_DEVINFO_DATA& deviceInfoData);

// SPDRP_HARDWAREID or SPDRP_COMPATIBLEIDS of the device; none when it cannot be read.
std::optional<DeviceIdList> ReadDeviceIdList(HDEVINFO deviceInfoSet, SP_DEVINFO_DATA& deviceInfoData,
                                             DWORD property);

// True when an ID of the list matches; an absent list matches nothing.
bool MatchIdList(const std::optional<DeviceIdList>& list, const keltinst::core::HardwareIdPattern& pattern);

}  // namespace installer

// CustomActionData: <inf path><hardware id>. Returns 0 or 1603.
extern "C" UINT __stdcall MsiUninstall(MSIHANDLE session);

// Host entry point. Returns 0 or 1603.
extern "C" UINT __stdcall UninstallFunc(const wchar_t* infPath, const wchar_t* hardwareId);
