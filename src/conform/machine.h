// What keltconform reads and changes on the machine besides files and the
// registry: services and devices of the kit, and the saved state of
// everything a scenario may touch, put back after it.
#pragma once

#include <windows.h>

#include "core/conform_journal.h"
#include "files.h"
#include "registry.h"

#include <string>
#include <vector>

namespace keltconform {

enum class ServiceState { Absent, Stopped, Running, Other };
ServiceState QueryServiceState(const std::wstring& name);
const wchar_t* ServiceStateName(ServiceState state);
// Waits up to seconds for the state; returns the last one seen.
ServiceState WaitServiceState(const std::wstring& name, ServiceState wanted, int seconds);
DWORD StartServiceByName(const std::wstring& name);
DWORD StopServiceByName(const std::wstring& name);
// Stops and deletes the service and waits until the manager no longer knows it.
bool RemoveService(const std::wstring& name);
// deny: puts a denial of SERVICE_QUERY_CONFIG to everyone in front of the
// service's DACL; otherwise takes that denial out again. The rest of the DACL
// stays as it was. 0 or the error of the call that failed.
DWORD DenyServiceConfigQuery(const std::wstring& name, bool deny);

// Devices of the kit's own setup class, root-enumerated, with one hardware ID.
DWORD AddKitDevice(const std::wstring& hardwareId);
// Whether a present device of any class has the hardware ID.
bool DevicePresent(const std::wstring& hardwareId);
// Removes every device of the kit's class with the hardware ID, present or
// not; false with what is left when one is still there.
bool RemoveKitDevices(const std::wstring& hardwareId, std::wstring& problem);

// The state of one thing a scenario may change, saved before its first step.
using SavedItem = keltinst::core::JournalItem;

// A key with its whole subtree, or its absence with the keys above it that
// are not there either. False with the problem, naming the key and the bound,
// when it cannot be saved whole.
bool SaveKey(const std::wstring& view, const std::wstring& key, SavedItem& item, std::wstring& problem);
// A value read whole, or its absence. False with the problem when it is
// there and cannot be read whole.
bool SaveValue(const std::wstring& view, const std::wstring& key, const std::wstring& name, SavedItem& item,
               std::wstring& problem);
// A folder's presence, or the folders above it that are not there either.
SavedItem SaveFolder(const std::wstring& path);
// The installer engine's containers that are not there, which the scenario's
// installs may make: its registration keys, the keys of the packages'
// components (by their codes) and its cache folder.
void SaveEngineContainers(const std::vector<std::wstring>& componentCodes, std::vector<SavedItem>& items);

// Puts everything back: products removed, devices and services removed,
// then, last item first, values and keys as they were (keys and folders that
// were not there deleted with the empty ones above them the run made), and the
// engine's cached copies of the kit's packages and module and WinINet's cache
// entries of its loopback servers removed, and last the engine's containers
// that were not there, when they are empty (once the products are removed, a
// component's key that was not there loses the values of the products first). Each problem is added to problems;
// true when there was none.
bool RestoreItems(const std::vector<SavedItem>& items, const std::wstring& logFolder,
                  std::vector<std::wstring>& problems);

}  // namespace keltconform
