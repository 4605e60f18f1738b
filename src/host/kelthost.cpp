// kelthost.exe: runs one export of keltinst.dll the way a setup program that is
// not Windows Installer does. A name ending in "Func" is a host entry point and
// gets the two string arguments; any other name is a custom action and gets the
// session handle 0. The host's active window answers the module's property
// requests from --property and --data. The export's result is printed and is the
// exit code.
//
// The export is called on a thread whose ID, in hex, holds a letter (a to f),
// so that the letter case of the thread in the module's log file shows; the
// host writes that thread's ID, in decimal, to kelthost.thread beside itself.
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

// The export's call, made on the thread that CallExport runs on: the host's
// window belongs to that thread, as GetActiveWindow answers for the caller.
struct ExportCall {
    const HostOptions* options = nullptr;
    FARPROC entry = nullptr;
    bool chosen = false;  // false: the thread was not chosen and ends at once
    UINT result = 0;
};

DWORD WINAPI CallExport(void* context)
{
    auto& call = *static_cast<ExportCall*>(context);
    if (!call.chosen)
        return 0;
    const HWND window = kelthost::CreatePropertyWindow(L"KeltHostWindow", AnswerFromOptions, call.options);
    if (window == nullptr)
        std::fprintf(stderr, "kelthost: no host window (%lu); property requests go unanswered\n", GetLastError());
    if (kelthost::IsHostEntryPoint(call.options->exportName)) {
        const auto entry = reinterpret_cast<HostEntryPoint>(reinterpret_cast<void*>(call.entry));
        call.result = entry(ArgumentPointer(call.options->arguments[0]), ArgumentPointer(call.options->arguments[1]));
    } else {
        const auto entry = reinterpret_cast<CustomAction>(reinterpret_cast<void*>(call.entry));
        call.result = entry(0);
    }
    if (window != nullptr)
        DestroyWindow(window);
    return 0;
}

bool HasHexLetter(DWORD id)
{
    for (; id != 0; id >>= 4)
        if ((id & 0xF) >= 0xA)
            return true;
    return false;
}

// Calls the export on the first of up to 64 new threads whose ID holds a hex
// letter (the others end without calling), or on this thread when none has
// one or no thread can be made; the calling thread's ID in threadId.
UINT CallOnLetteredThread(const ExportCall& call, DWORD& threadId)
{
    constexpr int kMaxThreads = 64;
    ExportCall calls[kMaxThreads];
    HANDLE threads[kMaxThreads] = {};
    int made = 0;
    int chosen = -1;
    // Each is held suspended until the choice is made, so that no ID comes back.
    while (made < kMaxThreads && chosen < 0) {
        calls[made] = call;
        DWORD id = 0;
        threads[made] = CreateThread(nullptr, 0, CallExport, &calls[made], CREATE_SUSPENDED, &id);
        if (threads[made] == nullptr)
            break;
        if (HasHexLetter(id)) {
            chosen = made;
            calls[made].chosen = true;
            threadId = id;
        }
        ++made;
    }
    for (int i = 0; i < made; ++i) {
        ResumeThread(threads[i]);
        WaitForSingleObject(threads[i], INFINITE);
        CloseHandle(threads[i]);
    }
    if (chosen >= 0)
        return calls[chosen].result;
    ExportCall here = call;
    here.chosen = true;
    threadId = GetCurrentThreadId();
    CallExport(&here);
    return here.result;
}

// kelthost.thread beside the host: the calling thread's ID in decimal.
void WriteThreadFile(DWORD threadId)
{
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return;
    std::wstring threadPath(path, length);
    threadPath.erase(threadPath.find_last_of(L"\\/") + 1);
    threadPath += L"kelthost.thread";
    FILE* file = _wfopen(threadPath.c_str(), L"wb");
    if (file == nullptr)
        return;
    std::fprintf(file, "%lu\n", threadId);
    std::fclose(file);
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

    ExportCall call;
    call.options = &options;
    call.entry = entry;
    DWORD threadId = 0;
    const UINT result = CallOnLetteredThread(call, threadId);
    WriteThreadFile(threadId);
    std::printf("%s returned %u\n", exportName.c_str(), result);
    std::fflush(stdout);
    return static_cast<int>(result);
}
