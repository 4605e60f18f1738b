// The frame and the result of the query actions: 0 when their properties were
// written, otherwise the thread's last-error code as it stands after the end line.
#pragma once

#include "frame/custom_action.h"

#include <windows.h>

namespace installer {

// The thread's last-error code as it stands after the end line. A failed write
// that leaves no code set must still fail the action: then 1603.
inline UINT QueryFailureResult()
{
    const DWORD lastError = GetLastError();
    return lastError != ERROR_SUCCESS ? lastError : ERROR_INSTALL_FAILURE;
}

inline ActionOutcome QueryOutcome(bool written)
{
    ActionOutcome outcome;
    if (!written)
        outcome.resultAfterClosing = QueryFailureResult;
    return outcome;
}

// "label: ->" and "label: <-"; an exception fails the action as a failed write does.
inline ActionFrame QueryFrame(const wchar_t* label)
{
    ActionFrame frame = ArrowFrame(label, ERROR_INSTALL_FAILURE);
    frame.failure = QueryOutcome(false);
    return frame;
}

}  // namespace installer
