#include "child_process.h"

namespace keltconform {

using keltinst::win32::UniqueKernelHandle;

std::wstring QuoteArgument(const std::wstring& argument)
{
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos)
        return argument;
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted.push_back(c);
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

DWORD StartChild(const std::wstring& program, std::wstring commandLine, const std::wstring& folder, DWORD flags,
                 UniqueKernelHandle& process)
{
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started = {};
    if (!CreateProcessW(program.empty() ? nullptr : program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, flags,
                        nullptr, folder.empty() ? nullptr : folder.c_str(), &startup, &started))
        return GetLastError();
    const UniqueKernelHandle thread(started.hThread);
    process.reset(started.hProcess);
    return ERROR_SUCCESS;
}

}  // namespace keltconform
