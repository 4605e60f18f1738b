// Failures of the service manager and process calls of this test executable
// (see service_faults.cpp).
#pragma once

#include <windows.h>

namespace kelttest {

// While alive, every open of its target fails with ERROR_ACCESS_DENIED.
class AccessDenial {
public:
    enum class Target { ServiceManager, Service };
    explicit AccessDenial(Target target);
    AccessDenial(const AccessDenial&) = delete;
    AccessDenial& operator=(const AccessDenial&) = delete;
    ~AccessDenial();

private:
    Target target_;
};

// While alive, GetExitCodeProcess fails with ERROR_ACCESS_DENIED.
class UnreadableExitCode {
public:
    UnreadableExitCode();
    UnreadableExitCode(const UnreadableExitCode&) = delete;
    UnreadableExitCode& operator=(const UnreadableExitCode&) = delete;
    ~UnreadableExitCode();
};

}  // namespace kelttest
