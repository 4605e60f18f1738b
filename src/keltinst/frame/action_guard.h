// Every export runs its body inside this guard: no exception leaves the module.
#pragma once

#include "frame/installer_log.h"

#include <windows.h>

namespace installer {

// Runs body and returns its result; an exception that escapes it is logged under
// the action's label and turned into failureResult.
template <typename Body>
UINT RunGuarded(const wchar_t* label, UINT failureResult, Body&& body) noexcept
{
    try {
        return body();
    } catch (...) {
        try {
            WriteInstallerLogFormat(kLineChars, L"### %ls: exception caught ###", label);
        } catch (...) {
        }
        return failureResult;
    }
}

}  // namespace installer
