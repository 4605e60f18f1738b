// Pure pieces of service control: the command line that runs a service
// executable, and which failed stop requests count as harmless.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace keltinst::core {

// Capacity of a command line buffer, terminator included: CreateProcessW takes
// at most 32,767 characters.
inline constexpr std::size_t kCommandLineChars = 32768;

// True when path can be put between double quotes and still name exactly one
// program: it holds no double quote of its own.
bool IsQuotablePath(std::wstring_view path);

// Writes '"' path '"' ' ' arguments, terminated, into target (capacity characters,
// zero-filled first). Returns false and leaves target empty when the path is not
// quotable or the line does not fit.
bool BuildQuotedCommandLine(std::wstring_view path, std::wstring_view arguments, wchar_t* target,
                            std::size_t capacity);

// A failed stop request that needs no message: the service is not running
// (1062), or it cannot take the control because it is already stopping (1061
// with a current state of STOP_PENDING).
bool IsAcceptedStopFailure(std::uint32_t error, std::uint32_t currentState);

// A failed open of a service that means it is not there: the manager does not
// know it (1060) or refuses the name (123). Any other failure, denied access
// among them, leaves open whether it is there.
bool IsAbsentServiceError(std::uint32_t error);

}  // namespace keltinst::core
