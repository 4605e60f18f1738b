// The mode word of the INF section installer and the restart handling it selects.
#pragma once

#include <cstdint>

namespace keltinst::core {

// Bit 0x80: take the source files from the INF's own directory.
inline constexpr std::uint32_t kInfDirectoryFlag = 0x80;
// Bits 0 to 6: the reboot mode.
inline constexpr std::uint32_t kRebootModeMask = 0x7F;

// What the installer does after a successful install.
enum class RestartAction {
    None,                 // modes 0 and 5 to 127
    RestartNow,           // 1: enable the shutdown privilege and restart without asking
    AskToRestart,         // 2: the shell's restart prompt
    CheckQueue,           // 3: only ask whether the file queue needs a restart; -1 fails
    PromptIfQueueNeeds,   // 4: let SetupAPI prompt when the file queue needs a restart
};

inline constexpr bool TakesSourceFromInfDirectory(std::uint32_t modeWord)
{
    return (modeWord & kInfDirectoryFlag) != 0;
}

inline constexpr std::uint32_t RebootModeOf(std::uint32_t modeWord)
{
    return modeWord & kRebootModeMask;
}

// A "Reboot" line in the install section: 3 and 1 become 1, anything else 2.
std::uint32_t ApplyRebootDirective(std::uint32_t rebootMode);

// The reboot mode that the installer acts on, from the mode word it was given and
// whether the decorated section has a "Reboot" line.
std::uint32_t EffectiveRebootMode(std::uint32_t modeWord, bool sectionHasRebootLine);

RestartAction RestartActionFor(std::uint32_t rebootMode);

}  // namespace keltinst::core
