// A host program's window for the custom actions called without a session:
// it answers the three request forms of the host property message from its own
// table.
#pragma once

#include "frame/session.h"

#include <windows.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace kelttest {

class HostWindow {
public:
    HostWindow()
    {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = &HostWindow::Procedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"KeltTestHost";
        RegisterClassW(&windowClass);
        window_ = CreateWindowExW(0, L"KeltTestHost", L"host", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
        SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        ShowWindow(window_, SW_SHOW);
        SetActiveWindow(window_);
    }
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;
    ~HostWindow() { DestroyWindow(window_); }

    HWND Handle() const { return window_; }

    std::map<std::wstring, std::wstring> properties;
    std::wstring data;
    LRESULT dataReply = 1;
    std::vector<std::wstring> writes;

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        auto* self = reinterpret_cast<HostWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (message != installer::kHostPropertyMessage || self == nullptr)
            return DefWindowProcW(window, message, wParam, lParam);
        auto* buffer = reinterpret_cast<wchar_t*>(wParam);
        if (lParam == 0) {
            self->writes.push_back(buffer);
            return 1;
        }
        const DWORD capacity = *reinterpret_cast<DWORD*>(lParam);
        const std::wstring name = buffer;
        const std::wstring& answer = name.empty() ? self->data : self->properties[name];
        const std::size_t count = std::min<std::size_t>(answer.size(), capacity - 1);
        answer.copy(buffer, count);
        buffer[count] = L'\0';
        return name.empty() ? self->dataReply : 1;
    }

    HWND window_ = nullptr;
};

}  // namespace kelttest
