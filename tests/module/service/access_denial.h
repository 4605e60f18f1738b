// Refused opens of the service manager or of a service, for the calls of this
// test executable (see access_denial.cpp).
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

}  // namespace kelttest
