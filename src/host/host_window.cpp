/*
 * Creates a window whose procedure forwards property messages to a caller's routine, and checks
 * export names while narrowing them. CreatePropertyWindow passes the routine and its context
 * through an Answerer; WM_NCCREATE copies both into the window's extra bytes, where later messages
 * find them.
 */
#include "host_window.h"

namespace kelthost {

namespace {

struct Answerer {
    PropertyAnswer answer;
    const void* context;
};

// The window's extra bytes hold the answer routine and its context.
constexpr int kAnswerSlot = 0;
constexpr int kContextSlot = sizeof(LONG_PTR);

LRESULT CALLBACK PropertyWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // After storing, the message still goes on to DefWindowProcW, whose TRUE lets the creation
    // continue.
    if (message == WM_NCCREATE) {
        const auto* answerer =
            static_cast<const Answerer*>(reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(window, kAnswerSlot, reinterpret_cast<LONG_PTR>(answerer->answer));
        SetWindowLongPtrW(window, kContextSlot, reinterpret_cast<LONG_PTR>(answerer->context));
    } else if (message == kHostPropertyMessage) {
        const auto answer = reinterpret_cast<PropertyAnswer>(GetWindowLongPtrW(window, kAnswerSlot));
        const auto* context = reinterpret_cast<const void*>(GetWindowLongPtrW(window, kContextSlot));
        // Extra bytes start as zero, so a request handled before they are set gets 0.
        return answer != nullptr ? answer(context, wParam, lParam) : 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

HWND CreatePropertyWindow(const wchar_t* className, PropertyAnswer answer, const void* context)
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = PropertyWindowProc;
    // Room for both slots; SetWindowLongPtrW fails on offsets beyond it.
    windowClass.cbWndExtra = 2 * sizeof(LONG_PTR);
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = className;
    if (RegisterClassExW(&windowClass) == 0)
        return nullptr;
    // May live on the stack: its fields are copied during CreateWindowExW, and the window keeps no
    // pointer to it.
    Answerer answerer{answer, context};
    const HWND window = CreateWindowExW(0, className, className, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                        320, 200, nullptr, nullptr, windowClass.hInstance, &answerer);
    if (window == nullptr)
        return nullptr;
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
    SetActiveWindow(window);
    return window;
}

bool ToExportName(const std::wstring& name, std::string& narrow)
{
    for (const wchar_t c : name) {
        // Lets through only printable ASCII without the blank, so the cast loses nothing.
        // Characters are appended to narrow, and a refusal leaves those before the refused one in
        // it.
        if (c <= 0x20 || c >= 0x7F)
            return false;
        narrow += static_cast<char>(c);
    }
    return !narrow.empty();
}

}  // namespace kelthost
