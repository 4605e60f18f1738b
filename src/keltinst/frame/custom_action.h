// The frame every export runs in: it stores the session (custom actions only),
// writes the start line, runs the body inside the guard, writes the closing
// lines and returns the result. No exception leaves it, and nothing that can
// throw (line formatting included) runs outside its guard.
#pragma once

#include "frame/session.h"

#include <windows.h>
#include <msi.h>

#include <type_traits>

namespace installer {

// What a body hands back to its frame; a body may also return a plain UINT.
struct ActionOutcome {
    UINT result = ERROR_SUCCESS;
    bool closingLines = true;        // false: this path ends without the closing lines
    const wchar_t* endDetail = L"";  // the second argument of the end line
    // When set, gives the result after the closing lines have been written (a
    // result that is the last-error code as it stands then).
    UINT (*resultAfterClosing)() = nullptr;
};

// The lines of one export and what an escaping exception gives. Every format
// takes the label as its first argument; the result line takes the result as
// its second (printed with %d or 0x%08lx), the end line the outcome's endDetail.
struct ActionFrame {
    const wchar_t* label;
    const wchar_t* startFormat;
    const wchar_t* resultFormat;  // null: no result line
    const wchar_t* endFormat;     // null: no end line
    ActionOutcome failure;
};

// "### label ###" and "### label %d ###" with the result.
constexpr ActionFrame HashFrame(const wchar_t* label, UINT failureResult)
{
    return ActionFrame{label, L"### %ls ###", L"### %ls %d ###", nullptr, ActionOutcome{failureResult}};
}

// "### label START ###" and "### label END ###".
constexpr ActionFrame StartEndFrame(const wchar_t* label, UINT failureResult)
{
    return ActionFrame{label, L"### %ls START ###", nullptr, L"### %ls END ###", ActionOutcome{failureResult}};
}

// "label: ->" and "label: <-".
constexpr ActionFrame ArrowFrame(const wchar_t* label, UINT failureResult)
{
    return ActionFrame{label, L"%ls: ->", nullptr, L"%ls: <-", ActionOutcome{failureResult}};
}

// Where the frame's lines go.
enum class ActionChannel {
    InstallerLog,  // custom actions: WriteInstallerLog
    HostLog,       // host entry points: the diagnostic log file, opened with its header when closed
};

namespace detail {

using ActionBody = ActionOutcome (*)(void* context);

UINT RunFramed(const ActionFrame& frame, ActionChannel channel, ActionBody body, void* context) noexcept;

template <typename Body>
ActionOutcome InvokeBody(void* context)
{
    Body& body = *static_cast<Body*>(context);
    if constexpr (std::is_same_v<decltype(body()), ActionOutcome>)
        return body();
    else
        return ActionOutcome{static_cast<UINT>(body())};
}

}  // namespace detail

// An exported custom action: stores session as the current session handle first.
template <typename Body>
UINT RunCustomAction(MSIHANDLE session, const ActionFrame& frame, Body&& body) noexcept
{
    SetCurrentSession(session);
    using BodyType = std::remove_reference_t<Body>;
    return detail::RunFramed(frame, ActionChannel::InstallerLog, &detail::InvokeBody<BodyType>,
                             const_cast<void*>(static_cast<const void*>(&body)));
}

// A host entry point: stores no session; its lines go to the diagnostic log file.
template <typename Body>
UINT RunHostEntry(const ActionFrame& frame, Body&& body) noexcept
{
    using BodyType = std::remove_reference_t<Body>;
    return detail::RunFramed(frame, ActionChannel::HostLog, &detail::InvokeBody<BodyType>,
                             const_cast<void*>(static_cast<const void*>(&body)));
}

}  // namespace installer
