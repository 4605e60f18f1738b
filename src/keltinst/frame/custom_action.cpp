/*
 * Runs a custom action's body between its start and closing lines and settles the result code.
 * RunFramed sends each line through WriteFrameLine to the log that the channel selects, and
 * catches exceptions from the body and from the line writing.
 */
#include "frame/custom_action.h"

#include "frame/host_log.h"
#include "frame/installer_log.h"

namespace installer {

namespace detail {

namespace {

// One line of the frame; the arguments follow the formats of ActionFrame.
template <typename... Arguments>
void WriteFrameLine(ActionChannel channel, int lineNumber, const wchar_t* format, Arguments... arguments)
{
    if (channel == ActionChannel::InstallerLog)
        WriteInstallerLogFormat(kLineChars, format, arguments...);
    else
        WriteHostLine(lineNumber, format, arguments...);
}

}  // namespace

UINT RunFramed(const ActionFrame& frame, ActionChannel channel, ActionBody body, void* context) noexcept
{
    ActionOutcome outcome = frame.failure;
    try {
        if (channel == ActionChannel::HostLog)
            EnsureHostLogOpen();
        WriteFrameLine(channel, __LINE__, frame.startFormat, frame.label);
        outcome = body(context);
    } catch (...) {
        // Also reached when opening the log or writing the start line throws; the body has then
        // not run.
        outcome = frame.failure;
        try {
            WriteFrameLine(channel, __LINE__, L"### %ls: exception caught ###", frame.label);
        } catch (...) {
        }
    }

    // A body can clear this flag to end without result and end lines.
    if (outcome.closingLines) {
        try {
            if (frame.resultFormat != nullptr)
                WriteFrameLine(channel, __LINE__, frame.resultFormat, frame.label,
                               static_cast<unsigned long>(outcome.result));
            if (frame.endFormat != nullptr)
                WriteFrameLine(channel, __LINE__, frame.endFormat, frame.label,
                               outcome.endDetail != nullptr ? outcome.endDetail : L"");
        } catch (...) {
            // The result stands even when its line cannot be written.
        }
    }
    // Called after the closing lines and outside the try blocks, so in this noexcept function it
    // must not throw.
    return outcome.resultAfterClosing != nullptr ? outcome.resultAfterClosing() : outcome.result;
}

}  // namespace detail

}  // namespace installer
