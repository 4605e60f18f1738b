/*
 * Makes a recording program the machine-wide http handler for the lifetime of an object and reads
 * back the address it was given. The constructor reads the old command before writing its own, and
 * the destructor restores it or, if there was none, deletes the value. Results pass through files
 * in the output folder, which WaitForAddress polls.
 */
#include "url_recorder_registration.h"

#include <windows.h>

#include <vector>

namespace kelttest {

namespace {

// Wine reads the handler from HKLM only (the per-user key is ignored).
const wchar_t* const kCommandKey = L"Software\\Classes\\http\\shell\\open\\command";

std::optional<std::wstring> ReadDefaultValue()
{
    wchar_t value[1024] = {};
    DWORD bytes = sizeof(value) - sizeof(wchar_t);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, kCommandKey, nullptr, RRF_RT_REG_SZ, nullptr, value, &bytes) !=
        ERROR_SUCCESS)
        return std::nullopt;
    return std::wstring(value);
}

bool WriteDefaultValue(const std::wstring& command)
{
    // The size is in bytes and includes the terminating null: 10 characters give 22 bytes.
    return RegSetKeyValueW(HKEY_LOCAL_MACHINE, kCommandKey, nullptr, REG_SZ, command.c_str(),
                           static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

std::wstring FromUtf8(const std::vector<unsigned char>& bytes)
{
    // MultiByteToWideChar rejects a length of 0, so an empty file is handled here.
    if (bytes.empty())
        return std::wstring();
    const char* text = reinterpret_cast<const char*>(bytes.data());
    const int size = MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(bytes.size()), wide.data(), size);
    return wide;
}

}  // namespace

UrlRecorderRegistration::UrlRecorderRegistration() : previousCommand_(ReadDefaultValue())
{
    // The quotes keep paths with spaces together as one argument; the shell replaces %1 with the
    // address.
    const std::wstring command =
        L"\"" + EnvironmentPath(L"KELT_BIN") + L"\\url_recorder.exe\" \"" + output_.Path() + L"\" \"%1\"";
    registered_ = WriteDefaultValue(command);
}

UrlRecorderRegistration::~UrlRecorderRegistration()
{
    if (previousCommand_)
        WriteDefaultValue(*previousCommand_);
    else
        RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kCommandKey, nullptr);
}

std::optional<std::wstring> UrlRecorderRegistration::WaitForAddress(unsigned timeoutMs) const
{
    const std::wstring path = output_.File(L"url.txt");
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    for (;;) {
        // The file is checked before the clock, so even a timeout of 0 looks once.
        if (FileExists(path))
            return FromUtf8(ReadFileBytes(path));
        if (GetTickCount64() >= end)
            return std::nullopt;
        Sleep(20);
    }
}

bool UrlRecorderRegistration::NothingRecorded() const
{
    return !FileExists(output_.File(L"url.txt")) && !FileExists(output_.File(L"url.partial"));
}

}  // namespace kelttest
