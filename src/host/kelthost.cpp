// kelthost.exe: runs one export of keltinst.dll the way a setup program that is
// not Windows Installer does. A name ending in "Func" is a host entry point and
// gets the two string arguments; any other name is a custom action and gets the
// session handle 0. The host's active window answers the module's property
// requests from --property and --data. The export's result is printed and is the
// exit code.
#include "host_options.h"
#include "host_window.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

using kelthost::HostOptions;

// Exit codes of the host itself, when no export ran.
constexpr int kExitUsage = ERROR_INVALID_PARAMETER;
constexpr int kExitNoModule = ERROR_MOD_NOT_FOUND;
constexpr int kExitNoExport = ERROR_PROC_NOT_FOUND;

using CustomAction = UINT(__stdcall*)(unsigned long session);
using HostEntryPoint = UINT(__stdcall*)(const wchar_t* first, const wchar_t* second);

// Copies text into the requester's buffer of capacity characters, cut to
// capacity - 1, and reports the full length in count, as the installer does.
void AnswerText(const std::wstring& text, wchar_t* buffer, DWORD capacity, DWORD* count)
{
    const std::size_t copied = text.size() < capacity ? text.size() : capacity - 1;
    wmemcpy(buffer, text.data(), copied);
    buffer[copied] = L'\0';
    *count = static_cast<DWORD>(text.size());
}

// The three request forms: a write carries the name and lParam 0; a read of the
// deferred-action data comes with an empty buffer; a read of a property comes
// with the buffer holding the name.
LRESULT AnswerPropertyRequest(const HostOptions& options, WPARAM wParam, LPARAM lParam)
{
    if (lParam == 0) {
        const auto* name = reinterpret_cast<const wchar_t*>(wParam);
        std::printf("property write request: %ls\n", name != nullptr ? name : L"");
        return 0;
    }

    auto* buffer = reinterpret_cast<wchar_t*>(wParam);
    auto* count = reinterpret_cast<DWORD*>(lParam);
    if (buffer == nullptr || *count == 0)
        return 0;
    const DWORD capacity = *count;

    if (buffer[0] == L'\0') {
        // Data that does not fit fails, as it does in an installer session.
        if (!options.data || options.data->size() >= capacity)
            return 0;
        AnswerText(*options.data, buffer, capacity, count);
        return 1;
    }

    // An unknown property reads as empty, as in an installer session.
    const std::wstring name(buffer, wcsnlen(buffer, capacity));
    std::wstring value;
    for (const auto& [propertyName, propertyValue] : options.properties)
        if (propertyName == name)
            value = propertyValue;
    AnswerText(value, buffer, capacity, count);
    return 1;
}

// The answer routine of the host window; context is the host's options.
LRESULT AnswerFromOptions(const void* context, WPARAM wParam, LPARAM lParam)
{
    return AnswerPropertyRequest(*static_cast<const HostOptions*>(context), wParam, lParam);
}

// keltinst.dll from the host's own folder, never from the search path.
HMODULE LoadModuleBesideHost()
{
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return nullptr;
    std::wstring modulePath(path, length);
    modulePath.erase(modulePath.find_last_of(L"\\/") + 1);
    modulePath += L"keltinst.dll";
    return LoadLibraryExW(modulePath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

const wchar_t* ArgumentPointer(const std::optional<std::wstring>& argument)
{
    return argument ? argument->c_str() : nullptr;
}

void PrintUsage(const std::wstring& error)
{
    std::fprintf(stderr,
                 "kelthost: %ls\n"
                 "usage: kelthost [--property NAME=VALUE]... [--data TEXT] ExportName [arg1 arg2]\n"
                 "  a name ending in \"Func\" takes two arguments (\"--null\" passes a null string);\n"
                 "  any other name is a custom action, called with the session handle 0\n",
                 error.c_str());
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);

    HostOptions options;
    std::wstring error;
    if (!ParseHostOptions(argc - 1, argv + 1, options, error)) {
        PrintUsage(error);
        return kExitUsage;
    }

    std::string exportName;
    if (!kelthost::ToExportName(options.exportName, exportName)) {
        std::fprintf(stderr, "kelthost: \"%ls\" is not an export name\n", options.exportName.c_str());
        return kExitNoExport;
    }

    const HMODULE module = LoadModuleBesideHost();
    if (module == nullptr) {
        std::fprintf(stderr, "kelthost: keltinst.dll cannot be loaded (%lu)\n", GetLastError());
        return kExitNoModule;
    }
    const FARPROC entry = GetProcAddress(module, exportName.c_str());
    if (entry == nullptr) {
        std::fprintf(stderr, "kelthost: keltinst.dll has no export %s\n", exportName.c_str());
        return kExitNoExport;
    }

    const HWND window = kelthost::CreatePropertyWindow(L"KeltHostWindow", AnswerFromOptions, &options);
    if (window == nullptr)
        std::fprintf(stderr, "kelthost: no host window (%lu); property requests go unanswered\n", GetLastError());

    UINT result = 0;
    if (kelthost::IsHostEntryPoint(options.exportName)) {
        const auto call = reinterpret_cast<HostEntryPoint>(reinterpret_cast<void*>(entry));
        result = call(ArgumentPointer(options.arguments[0]), ArgumentPointer(options.arguments[1]));
    } else {
        const auto call = reinterpret_cast<CustomAction>(reinterpret_cast<void*>(entry));
        result = call(0);
    }

    if (window != nullptr)
        DestroyWindow(window);
    std::printf("%s returned %u\n", exportName.c_str(), result);
    std::fflush(stdout);
    return static_cast<int>(result);
}
