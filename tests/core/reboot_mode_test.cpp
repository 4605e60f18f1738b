/*
 * Checks how a mode word and the presence of a "Reboot" line turn into a restart action. Each
 * table row goes through EffectiveRebootMode first, and its result, not the raw word, goes into
 * RestartActionFor. A separate test covers the flag bit that shares the word with the mode.
 */
#include "core/reboot_mode.h"

#include <gtest/gtest.h>

namespace {

using keltinst::core::EffectiveRebootMode;
using keltinst::core::RestartAction;
using keltinst::core::RestartActionFor;

struct ModeCase {
    // Bits 0 to 6 are the mode and bit 0x80 is the directory flag, which must not influence the
    // restart.
    std::uint32_t modeWord;
    bool rebootLine;
    std::uint32_t effective;
    RestartAction action;
};

class EffectiveRebootModeTest : public testing::TestWithParam<ModeCase> {};

TEST_P(EffectiveRebootModeTest, SelectsRestartHandling)
{
    const ModeCase& c = GetParam();
    // The order matters: word 3 with a Reboot line becomes 1 and restarts at once, while 3 given
    // straight to RestartActionFor means CheckQueue.
    const std::uint32_t mode = EffectiveRebootMode(c.modeWord, c.rebootLine);
    EXPECT_EQ(mode, c.effective);
    EXPECT_EQ(RestartActionFor(mode), c.action);
}

// For 0x83 the flag is dropped, leaving 3, which the directive turns into 1. For 0x100 nothing is
// left in the low seven bits, so the directive gives 2.
INSTANTIATE_TEST_SUITE_P(
    ModeWords, EffectiveRebootModeTest,
    testing::Values(
        // What every caller in the module passes: only a "Reboot" line asks for a restart.
        ModeCase{128, false, 0, RestartAction::None},
        ModeCase{128, true, 2, RestartAction::AskToRestart},
        // The directive: 3 and 1 restart at once, everything else prompts.
        ModeCase{0, true, 2, RestartAction::AskToRestart},
        ModeCase{1, true, 1, RestartAction::RestartNow},
        ModeCase{2, true, 2, RestartAction::AskToRestart},
        ModeCase{3, true, 1, RestartAction::RestartNow},
        ModeCase{4, true, 2, RestartAction::AskToRestart},
        ModeCase{127, true, 2, RestartAction::AskToRestart},
        ModeCase{0x83, true, 1, RestartAction::RestartNow},
        // Without the directive the low seven bits act as given.
        ModeCase{1, false, 1, RestartAction::RestartNow},
        ModeCase{2, false, 2, RestartAction::AskToRestart},
        ModeCase{3, false, 3, RestartAction::CheckQueue},
        ModeCase{4, false, 4, RestartAction::PromptIfQueueNeeds},
        ModeCase{5, false, 5, RestartAction::None},
        ModeCase{127, false, 127, RestartAction::None},
        ModeCase{0x84, false, 4, RestartAction::PromptIfQueueNeeds},
        // Bits above the directory flag are ignored.
        ModeCase{0xFFFFFF03u, false, 3, RestartAction::CheckQueue},
        ModeCase{0x100, true, 2, RestartAction::AskToRestart}));

// 0x83 carries mode bits beside the flag, and 0x7F has all the mode bits without it, so neither a
// comparison with 128 nor a test for nonzero would pass.
TEST(InfDirectoryFlag, IsBit0x80Only)
{
    using keltinst::core::TakesSourceFromInfDirectory;
    EXPECT_TRUE(TakesSourceFromInfDirectory(128));
    EXPECT_TRUE(TakesSourceFromInfDirectory(0x83));
    EXPECT_FALSE(TakesSourceFromInfDirectory(0x7F));
    EXPECT_FALSE(TakesSourceFromInfDirectory(0x100));
}

}  // namespace
