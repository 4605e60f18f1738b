/*
 * Runs the loopback HTTP server as a child process and uses a port file as the link to it: Start
 * waits for the server to write its port there, and Stop deletes the file to tell it to end.
 */
#include "http_server.h"

#include "child_process.h"
#include "machine.h"

namespace keltconform {

bool LoopbackServer::Start(const std::wstring& kitFolder, const std::wstring& workFolder, const std::wstring& status,
                                       std::wstring& port, ServerProblem& problem)
{
    Stop();
    portFile_ = workFolder + L"\\port.txt";
    // A file left from an earlier run would be taken for the new server's port.
    DeleteFileW(portFile_.c_str());
    const std::wstring server = kitFolder + L"\\fixtures\\loopback_http_server.exe";
    const std::wstring commandLine = QuoteArgument(server) + L" " + status + L" " + QuoteArgument(portFile_) + L" " +
                                     QuoteArgument(workFolder + L"\\requests.txt") + L" 120";
    const DWORD error = StartChild(server, commandLine, {}, CREATE_NO_WINDOW, process_);
    if (error != ERROR_SUCCESS) {
        problem = {L"start the loopback server", L"started", L"error " + std::to_wstring(error)};
        return false;
    }
    port.clear();
    // 100 looks, 100 ms apart, make the 10 s named in the problem below.
    for (int i = 0; i < 100; ++i) {
        if (ReadTextFile(portFile_, port) && !port.empty())
            break;
        Sleep(100);
    }
    while (!port.empty() && (port.back() == L'\n' || port.back() == L'\r'))
        port.pop_back();
    // On this failure the child stays in process_, for the next Stop to end.
    if (port.empty() || port == L"0") {
        problem = {L"loopback server", L"a port within 10 s", L"none"};
        return false;
    }
    return true;
}

void LoopbackServer::Stop()
{
    // Without a child there is nothing to do, so Start and the destructor can call this at each
    // time.
    if (!process_.process)
        return;
    DeleteFileW(portFile_.c_str());
    DWORD code = 0;
    WaitChild(process_, 10000, code);
    process_ = ChildProcess();
}

}  // namespace keltconform
