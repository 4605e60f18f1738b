/*
 * Checks that IncreasedIrpStackSize adds 5 to the current size and holds the result at 50, also
 * where the sum does not fit 32 bits.
 */
#include "core/irp_stack_size.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using keltinst::core::IncreasedIrpStackSize;

struct IrpCase {
    std::uint32_t current;
    std::uint32_t increased;
};

class IncreasedIrpStackSizeTest : public testing::TestWithParam<IrpCase> {};

TEST_P(IncreasedIrpStackSizeTest, AddsFiveUpToFifty)
{
    EXPECT_EQ(IncreasedIrpStackSize(GetParam().current), GetParam().increased);
}

// 45 reaches 50 exactly, 48 would give 53 and is held, and 60 comes down to 50.
INSTANTIATE_TEST_SUITE_P(Values, IncreasedIrpStackSizeTest,
                         testing::Values(IrpCase{0, 5}, IrpCase{15, 20}, IrpCase{20, 25}, IrpCase{44, 49},
                                         IrpCase{45, 50}, IrpCase{48, 50}, IrpCase{50, 50}, IrpCase{60, 50},
                                         // Near the top of the range the sum would wrap round to 1..4.
                                         IrpCase{0xFFFFFFFB, 50}, IrpCase{0xFFFFFFFF, 50}));

}  // namespace
