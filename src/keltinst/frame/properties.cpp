#include "frame/properties.h"

#include "core/bracketed_data.h"
#include "frame/buffers.h"
#include "frame/installer_log.h"
#include "frame/session.h"

#include <msiquery.h>

#include <cwchar>

namespace installer {

namespace {

void LogErrorCode(UINT code)
{
    WriteInstallerLogFormat(kLineChars, L"### error %d ###", static_cast<int>(code));
}

}  // namespace

int SplitBracketedPair(const wchar_t* data, wchar_t* first, std::uint32_t firstCapacity, wchar_t* second,
                       std::uint32_t secondCapacity)
{
    if (data == nullptr)
        return 0;
    return keltinst::core::SplitBracketedPair(data, first, firstCapacity, second, secondCapacity);
}

namespace {

// Sends a read or write request to the host window, whose reply is not looked
// at. A window that is gone by the time the request is sent has answered
// nothing: that is logged and reported as a failure, as no window is.
bool SendHostMessage(HWND window, WPARAM wParam, LPARAM lParam)
{
    SetLastError(ERROR_SUCCESS);
    if (SendMessageW(window, kHostPropertyMessage, wParam, lParam) == 0 &&
        GetLastError() == ERROR_INVALID_WINDOW_HANDLE) {
        LogErrorCode(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    return true;
}

// The property read with its trail; the trail shows shownValue in place of the
// value when it is not null.
int ReadInstallerProperty(MSIHANDLE session, const wchar_t* name, wchar_t* value, DWORD* count,
                          const wchar_t* shownValue)
{
    WriteInstallerLog(L"### GetInstallerProperty (Name, Value):");
    WriteInstallerLog(name);

    if (session != 0) {
        const UINT rc = MsiGetPropertyW(session, name, value, count);
        if (rc != ERROR_SUCCESS) {
            LogErrorCode(rc);
            return 0;
        }
        WriteInstallerLog(shownValue != nullptr ? shownValue : value);
        return 1;
    }

    // Without a host window nobody can answer: the read fails, as the argument
    // read does, rather than taking the name for the value.
    const HWND window = GetActiveWindow();
    if (window == nullptr) {
        LogErrorCode(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // The host answers in place: the buffer carries the name in and the value out.
    // The copy and the reply are kept within the caller's capacity.
    const DWORD capacity = count != nullptr ? *count : 0;
    if (value == nullptr || capacity == 0)
        return 1;
    keltinst::core::CopyTruncated(name != nullptr ? name : L"", value, capacity);
    if (!SendHostMessage(window, reinterpret_cast<WPARAM>(value), reinterpret_cast<LPARAM>(count)))
        return 0;
    value[capacity - 1] = L'\0';
    WriteInstallerLog(shownValue != nullptr ? shownValue : value);
    return 1;
}

}  // namespace

int GetInstallerProperty(MSIHANDLE session, const wchar_t* name, wchar_t* value, DWORD* count)
{
    return ReadInstallerProperty(session, name, value, count, nullptr);
}

int GetInstallerPropertyMasked(MSIHANDLE session, const wchar_t* name, wchar_t* value, DWORD* count,
                               const wchar_t* mask)
{
    return ReadInstallerProperty(session, name, value, count, mask != nullptr ? mask : L"");
}

int SetInstallerProperty(MSIHANDLE session, const wchar_t* name, const wchar_t* value)
{
    WriteInstallerLog(L"### SetInstallerProperty (Name, Value):");
    WriteInstallerLog(name);
    WriteInstallerLog(value);

    if (session != 0) {
        const UINT rc = MsiSetPropertyW(session, name, value);
        if (rc != ERROR_SUCCESS) {
            LogErrorCode(rc);
            return 0;
        }
        WriteInstallerLog(L"### success ###");
        return 1;
    }

    if (const HWND window = GetActiveWindow()) {
        if (!SendHostMessage(window, reinterpret_cast<WPARAM>(name), 0))
            return 0;
    }
    WriteInstallerLog(L"### success ###");
    return 1;
}

int GetCustomActionArguments(MSIHANDLE session, wchar_t* first, std::uint32_t firstCapacity, wchar_t* second,
                             std::uint32_t secondCapacity)
{
    DWORD count = firstCapacity + secondCapacity;
    if (count == 0)
        return 0;
    const WideBuffer data = AllocateWideBuffer(count);
    if (!data)
        return 0;

    if (session != 0) {
        // Data of count characters or more gives ERROR_MORE_DATA and fails.
        if (MsiGetPropertyW(session, L"CustomActionData", data.get(), &count) != ERROR_SUCCESS)
            return 0;
    } else {
        const HWND window = GetActiveWindow();
        if (window == nullptr)
            return 0;
        const DWORD capacity = count;
        if (SendMessageW(window, kHostPropertyMessage, reinterpret_cast<WPARAM>(data.get()),
                         reinterpret_cast<LPARAM>(&count)) == 0)
            return 0;
        data[capacity - 1] = L'\0';
    }
    return SplitBracketedPair(data.get(), first, firstCapacity, second, secondCapacity);
}

}  // namespace installer
