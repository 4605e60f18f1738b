// The window through which a setup host answers keltinst.dll's property requests
// when there is no installer session.
#pragma once

#include <windows.h>

#include <string>

namespace kelthost {

// WM_APP + 3: the module's property requests when there is no installer session.
constexpr UINT kHostPropertyMessage = 0x8003;

// Answers one property request, given the message's wParam and lParam.
using PropertyAnswer = LRESULT (*)(const void* context, WPARAM wParam, LPARAM lParam);

// A shown top-level window of the calling thread, made its active one (the
// window the module finds), that hands every property request to answer with
// context; context must outlive the window. nullptr when no window can be made.
HWND CreatePropertyWindow(const wchar_t* className, PropertyAnswer answer, const void* context);

// The narrow name GetProcAddress takes. Export names are ASCII; anything else
// finds no export and gives false.
bool ToExportName(const std::wstring& name, std::string& narrow);

}  // namespace kelthost
