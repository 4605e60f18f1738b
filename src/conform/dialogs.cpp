/*
 * Looks through the top-level windows for the standard dialogs of one process, records what each
 * says and posts the message that dismisses it. AnswerDialogs passes the process id and the
 * caller's list to the AnswerDialog callback through a Search on its own stack, and the callback
 * has CollectStatic gather the texts. The list is the only memory between two looks: a window
 * found in it is passed over, so the same list has to be handed in again for the whole step.
 */
#include "dialogs.h"

#include <algorithm>

namespace keltconform {

namespace {

constexpr int kTextChars = 512;

struct Search {
    DWORD processId;
    std::vector<AnsweredDialog>* answered;
};

std::wstring WindowText(HWND window)
{
    wchar_t text[kTextChars] = {};
    const int length = GetWindowTextW(window, text, kTextChars);
    return std::wstring(text, static_cast<std::size_t>(std::max(length, 0)));
}

BOOL CALLBACK CollectStatic(HWND child, LPARAM parameter)
{
    auto& text = *reinterpret_cast<std::wstring*>(parameter);
    wchar_t className[16] = {};
    GetClassNameW(child, className, 16);
    if (lstrcmpiW(className, L"Static") == 0) {
        const std::wstring line = WindowText(child);
        // The limit is tested before the line is added, so the text can pass kTextChars by one
        // last line.
        if (!line.empty() && text.size() < kTextChars)
            text += (text.empty() ? L"" : L" ") + line;
    }
    return TRUE;
}

BOOL CALLBACK AnswerDialog(HWND window, LPARAM parameter)
{
    const Search& search = *reinterpret_cast<const Search*>(parameter);
    std::vector<AnsweredDialog>& answered = *search.answered;
    if (answered.size() >= kMaxAnsweredDialogs)
        return FALSE;
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    wchar_t className[16] = {};
    // #32770 is the class of the system's standard dialogs. TRUE goes on to the next window; FALSE
    // would end the whole look.
    if (processId != search.processId || GetClassNameW(window, className, 16) == 0 ||
        lstrcmpW(className, L"#32770") != 0)
        return TRUE;
    if (std::any_of(answered.begin(), answered.end(), [&](const AnsweredDialog& d) { return d.window == window; }))
        return TRUE;
    // A dialog is shown once its controls and text are made: one still being
    // made has no title and no buttons yet, and is answered at a later look.
    if (!IsWindowVisible(window))
        return TRUE;

    AnsweredDialog dialog;
    dialog.window = window;
    dialog.title = WindowText(window);
    EnumChildWindows(window, CollectStatic, reinterpret_cast<LPARAM>(&dialog.text));
    const HWND no = GetDlgItem(window, IDNO);
    dialog.yesNo = GetDlgItem(window, IDYES) != nullptr && no != nullptr;
    // Posted, not sent, so that a dialog whose thread is busy cannot block this one.
    if (dialog.yesNo)
        PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED), reinterpret_cast<LPARAM>(no));
    else
        PostMessageW(window, WM_CLOSE, 0, 0);
    answered.push_back(std::move(dialog));
    return TRUE;
}

}  // namespace

void AnswerDialogs(DWORD processId, std::vector<AnsweredDialog>& answered)
{
    Search search{processId, &answered};
    EnumWindows(AnswerDialog, reinterpret_cast<LPARAM>(&search));
}

std::wstring DescribeDialog(const AnsweredDialog& dialog)
{
    return dialog.title + L": " + dialog.text + (dialog.yesNo ? L" (answered No)" : L" (closed)");
}

}  // namespace keltconform
