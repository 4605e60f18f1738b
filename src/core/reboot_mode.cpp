/*
 * Takes the reboot mode from a mode word, lets a "Reboot" line override it, and maps the result to
 * a restart action.
 */
#include "core/reboot_mode.h"

namespace keltinst::core {

std::uint32_t ApplyRebootDirective(std::uint32_t rebootMode)
{
    return rebootMode == 3 || rebootMode == 1 ? 1 : 2;
}

std::uint32_t EffectiveRebootMode(std::uint32_t modeWord, bool sectionHasRebootLine)
{
    const std::uint32_t rebootMode = RebootModeOf(modeWord);
    // For 0x83 the mode is 3: CheckQueue without the line, but 1 and so RestartNow with it.
    return sectionHasRebootLine ? ApplyRebootDirective(rebootMode) : rebootMode;
}

RestartAction RestartActionFor(std::uint32_t rebootMode)
{
    switch (rebootMode) {
    case 1:
        return RestartAction::RestartNow;
    case 2:
        return RestartAction::AskToRestart;
    case 3:
        return RestartAction::CheckQueue;
    case 4:
        return RestartAction::PromptIfQueueNeeds;
    default:
        return RestartAction::None;
    }
}

}  // namespace keltinst::core
