/*
 * Starts programs and waits for them, with a job object as the means to end a child together with
 * its descendants. StartChild fills a ChildProcess that WaitChild later waits on and, when time
 * runs out, ends through its job. StartShell stays outside this scheme and keeps no handle.
 */
#include "child_process.h"

namespace keltconform {

using keltinst::win32::UniqueKernelHandle;

std::wstring QuoteArgument(const std::wstring& argument)
{
    // An empty argument must still be quoted, or it would vanish from the command line.
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos)
        return argument;
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only before a quote: there they are doubled and one more escapes
        // the quote, so one backslash and a quote become three and a quote. Before other
        // characters they stay as they are.
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted.push_back(c);
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

DWORD StartChild(const std::wstring& program, std::wstring commandLine, const std::wstring& folder, DWORD flags,
                 ChildProcess& child)
{
    UniqueKernelHandle job(CreateJobObjectW(nullptr, nullptr));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!job || !SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits))
        return GetLastError();
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started = {};
    // Suspended until it is in its job: nothing it starts can be outside.
    if (!CreateProcessW(program.empty() ? nullptr : program.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                        flags | CREATE_SUSPENDED, nullptr, folder.empty() ? nullptr : folder.c_str(), &startup,
                        &started))
        return GetLastError();
    const UniqueKernelHandle thread(started.hThread);
    UniqueKernelHandle process(started.hProcess);
    // The process is not in the job yet when this fails, so it is ended by its own handle. The
    // error is saved first because the cleanup calls may replace it.
    if (!AssignProcessToJobObject(job.get(), process.get())) {
        const DWORD error = GetLastError();
        TerminateProcess(process.get(), 1);
        return error;
    }
    if (ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
        const DWORD error = GetLastError();
        TerminateJobObject(job.get(), 1);
        return error;
    }
    // Handed over only once the child runs; each earlier return leaves child as it was and closes
    // the local handles.
    child.process = std::move(process);
    child.job = std::move(job);
    child.threadId = started.dwThreadId;
    return ERROR_SUCCESS;
}

DWORD StartShell(std::wstring commandLine)
{
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started = {};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started))
        return GetLastError();
    // Closing these handles does not end the process, it only gives up the hold on it.
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return ERROR_SUCCESS;
}

bool WaitChild(ChildProcess& child, DWORD milliseconds, DWORD& exitCode)
{
    exitCode = 0;
    if (WaitForSingleObject(child.process.get(), milliseconds) != WAIT_OBJECT_0) {
        TerminateJobObject(child.job.get(), 1);
        // Termination is only requested by the call above, so this gives the process up to 5 s to
        // be gone. exitCode stays 0 here, and only the return value tells this from a normal end.
        WaitForSingleObject(child.process.get(), 5000);
        return false;
    }
    GetExitCodeProcess(child.process.get(), &exitCode);
    return true;
}

}  // namespace keltconform
