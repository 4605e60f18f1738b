// Present devices made for a test in the prefix, below ROOT\KELTTEST.
#pragma once

#include <string>
#include <vector>

namespace kelttest {

// Registers a present device with the given instance ID (ROOT\KELTTEST\nnnn) and
// ID lists (each a multi-string of its strings; an empty list is not stored).
bool CreateTestDevice(const std::wstring& instanceId, const std::vector<std::wstring>& hardwareIds,
                      const std::vector<std::wstring>& compatibleIds = {});

bool DevicePresent(const std::wstring& instanceId);

// Removes every device below ROOT\KELTTEST that a test left behind.
void RemoveTestDevices();

}  // namespace kelttest
