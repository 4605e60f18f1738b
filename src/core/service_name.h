// The name of a driver's service, taken from the driver's hardware ID.
#pragma once

#include <string>
#include <string_view>

namespace keltinst::core {

// The text after the first "*" of the ID (the whole ID when it has none), with
// blanks, tabs, CR and LF removed from both ends. The ID is taken as 8-bit text:
// an ID with a character above 255 gives an empty name.
std::wstring ServiceNameFromHardwareId(std::wstring_view hardwareId);

}  // namespace keltinst::core
