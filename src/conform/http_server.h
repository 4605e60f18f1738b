// The loopback HTTP server of the kit's fixtures, which the web scenario's
// HTTP checks ask.
#pragma once

#include "child_process.h"

#include <string>

namespace keltconform {

// A start that failed, as a failed check of the step shows it.
struct ServerProblem {
    std::wstring check;
    std::wstring expected;
    std::wstring seen;
};

class LoopbackServer {
public:
    LoopbackServer() = default;
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;
    ~LoopbackServer() { Stop(); }

    // Starts fixtures\loopback_http_server.exe answering status on a port of
    // its choosing (port), recording the requests it receives in
    // workFolder\requests.txt; a server already running is stopped first.
    // False with the problem.
    bool Start(const std::wstring& kitFolder, const std::wstring& workFolder, const std::wstring& status,
               std::wstring& port, ServerProblem& problem);
    // Ends the server: it ends when its port file is deleted, else within 10 s
    // it is ended.
    void Stop();

private:
    ChildProcess process_;
    std::wstring portFile_;
};

}  // namespace keltconform
