// The file server's IRP stack size: each raise adds a fixed step up to a limit.
#pragma once

#include <cstdint>

namespace keltinst::core {

// Taken as the current setting when none can be read.
inline constexpr std::uint32_t kAssumedIrpStackSize = 15;
inline constexpr std::uint32_t kIrpStackSizeIncrement = 5;
inline constexpr std::uint32_t kIrpStackSizeLimit = 50;

// current + 5, never above 50; a value already above 50 is lowered to 50. Values
// near the top of the 32-bit range give 50 as well instead of wrapping round.
std::uint32_t IncreasedIrpStackSize(std::uint32_t current);

}  // namespace keltinst::core
