// The state of a service in the service manager, for tests that install one.
#pragma once

#include <windows.h>

#include <string>
#include <utility>

namespace kelttest {

// Stops and deletes a service on destruction (when it exists).
class ServiceCleanup {
public:
    explicit ServiceCleanup(std::wstring name) : name_(std::move(name)) {}
    ServiceCleanup(const ServiceCleanup&) = delete;
    ServiceCleanup& operator=(const ServiceCleanup&) = delete;
    ~ServiceCleanup();

private:
    std::wstring name_;
};

// The service's current state (SERVICE_RUNNING, ...), 0 when it cannot be queried.
DWORD ServiceState(const std::wstring& name);
// For failure messages: the service's state or why it cannot be queried.
std::string DescribeServiceState(const std::wstring& name);
// Waits up to ten seconds for the state; returns the last state seen.
DWORD WaitForServiceState(const std::wstring& name, DWORD state);

}  // namespace kelttest
