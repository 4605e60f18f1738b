// The dialogs that the setup host shows while a host step runs: a prompt with
// Yes and No (the restart prompt an INF section's Reboot line asks for) is
// answered No, any other dialog closed, so that the step never waits for a
// person, and each is recorded for the step's checks. Nothing is ever answered
// Yes: the machine is not restarted.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace keltconform {

struct AnsweredDialog {
    HWND window = nullptr;
    std::wstring title;
    std::wstring text;  // its static texts, joined by blanks
    bool yesNo = false;  // it had Yes and No and was answered No; else it was closed
};

// At most this many dialogs are answered in one step; later ones are left
// alone (the step then runs out its time).
inline constexpr std::size_t kMaxAnsweredDialogs = 16;

// Answers the dialogs of the process processId that are there now and not
// answered yet, and appends them to answered.
void AnswerDialogs(DWORD processId, std::vector<AnsweredDialog>& answered);

// "TITLE: TEXT (answered No)" or "(closed)", for a report.
std::wstring DescribeDialog(const AnsweredDialog& dialog);

}  // namespace keltconform
