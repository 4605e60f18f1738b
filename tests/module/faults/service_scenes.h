// Services for the runs of the faults layer: removed before a run, and read
// back as what a run left.
#pragma once

#include "faults/fault_driver.h"

#include <string>

namespace keltfaults {

// Stops and deletes a service, and waits until the service manager has let go of it.
void RemoveService(const std::wstring& name);
// "registered", or kAbsent when the service manager does not know the name.
std::string ServiceText(const std::wstring& name);

}  // namespace keltfaults
