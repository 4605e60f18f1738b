/*
 * Raises a number by one step and holds it at the limit.
 */
#include "core/irp_stack_size.h"

namespace keltinst::core {

std::uint32_t IncreasedIrpStackSize(std::uint32_t current)
{
    // 44 gives 49; 45 and above give 50 without an addition.
    if (current >= kIrpStackSizeLimit - kIrpStackSizeIncrement)
        return kIrpStackSizeLimit;
    return current + kIrpStackSizeIncrement;
}

}  // namespace keltinst::core
