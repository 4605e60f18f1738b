/*
 * Answers questions about the running process, the machine's folders and a module file. The
 * functions share no state and need no order of calls. Those that return a path use a buffer of
 * MAX_PATH characters: a length of 0 means the call failed, one of MAX_PATH or more that the
 * result did not fit, and both fall back to an empty string or to the path that was given.
 * ModuleFileProblem reads the whole file and leaves the judgement of its bytes to
 * ModuleImageProblem.
 */
#include "platform.h"

#include "core/module_image.h"
#include "win32/handles.h"

#include <cstdint>
#include <vector>

namespace keltconform {

using keltinst::core::Engine;
using keltinst::win32::UniqueFile;
using keltinst::win32::UniqueKernelHandle;
using keltinst::win32::UniqueWindow;

Engine RunningEngine()
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr ? Engine::Wine : Engine::Windows;
}

const wchar_t* EngineName(Engine engine)
{
    return engine == Engine::Wine ? L"Wine's installer engine" : L"Windows Installer";
}

// False also when the token cannot be opened or asked, so true is given only on the system's own
// answer.
bool IsElevated()
{
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw))
        return false;
    UniqueKernelHandle token(raw);
    TOKEN_ELEVATION elevation = {};
    DWORD size = 0;
    if (GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size))
        return elevation.TokenIsElevated != 0;
    return false;
}

bool CanMakeWindows(DWORD& error)
{
    const UniqueWindow window(
        CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr));
    error = window ? 0 : GetLastError();
    return static_cast<bool>(window);
}

std::wstring ModuleFolder()
{
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return {};
    std::wstring folder(path, length);
    return folder.substr(0, folder.find_last_of(L"\\/"));
}

std::wstring FullPath(const std::wstring& path)
{
    wchar_t full[MAX_PATH] = {};
    const DWORD length = GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
    if (length == 0 || length >= MAX_PATH)
        return path;
    std::wstring result(full, length);
    while (result.size() > 3 && (result.back() == L'\\' || result.back() == L'/'))
        result.pop_back();
    return result;
}

std::wstring Environment(const wchar_t* name)
{
    wchar_t value[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableW(name, value, MAX_PATH);
    return (length == 0 || length >= MAX_PATH) ? std::wstring() : std::wstring(value, length);
}

std::wstring ShortPath(const std::wstring& path)
{
    wchar_t shortPath[MAX_PATH] = {};
    const DWORD length = GetShortPathNameW(path.c_str(), shortPath, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::wstring(shortPath, length) : path;
}

std::wstring ProgramFilesFolder()
{
    // 64-bit Windows sets this to the 64-bit folder for 32-bit processes too, where ProgramFiles
    // names the x86 one. Where it is not set, ProgramFiles is taken.
    const std::wstring native = Environment(L"ProgramW6432");
    return native.empty() ? Environment(L"ProgramFiles") : native;
}

std::wstring WindowsFolder()
{
    wchar_t path[MAX_PATH] = {};
    const UINT length = GetWindowsDirectoryW(path, MAX_PATH);
    return std::wstring(path, length < MAX_PATH ? length : 0);
}

std::wstring SystemFolder()
{
    wchar_t path[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(path, MAX_PATH);
    return std::wstring(path, length < MAX_PATH ? length : 0);
}

std::wstring ModuleFileProblem(const std::wstring& path)
{
    const UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return L"cannot be read (error " + std::to_wstring(GetLastError()) + L")";
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(file.get(), &size))
        return L"cannot be read (error " + std::to_wstring(GetLastError()) + L")";
    // Checked before the buffer is made, so a file past the bound is turned away without its bytes
    // being read.
    if (static_cast<unsigned long long>(size.QuadPart) > keltinst::core::kMaxModuleImageBytes)
        return L"is larger than " + std::to_wstring(keltinst::core::kMaxModuleImageBytes >> 20) +
               L" MiB: not a build of the module";
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size.QuadPart));
    DWORD read = 0;
    // An empty file skips the read and goes to ModuleImageProblem as an empty list of bytes. A
    // read that gives fewer bytes than the file's size is a failure too.
    if (!bytes.empty() &&
        (!ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) || read != bytes.size()))
        return L"cannot be read (error " + std::to_wstring(GetLastError()) + L")";
    return keltinst::core::ModuleImageProblem(bytes);
}

}  // namespace keltconform
