// Copies of the test service executable (kelt_test_service.exe) under names of
// their own, registered with the real service manager, and removed again.
#pragma once

#include "common/log_lines.h"
#include "frame/handles.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace kelttest {

// A service name no other test, process or run uses.
std::wstring UniqueServiceName();

class TestService {
public:
    // Copies the executable into folder as <unique name>.exe with the given mode
    // ("normal", "exit1", "hang", "ignore-stop", "slow-stop", "no-stop").
    TestService(const std::wstring& folder, const std::wstring& mode);
    TestService(const TestService&) = delete;
    TestService& operator=(const TestService&) = delete;
    // Stops and deletes the service, ends every process of the copy and waits
    // until the service manager has let go of it.
    ~TestService();

    const std::wstring& Name() const { return name_; }
    const std::wstring& Path() const { return path_; }
    bool Copied() const { return copied_; }

    void SetMode(const std::wstring& mode);

    // Creates the service directly, without running the executable.
    bool Register();
    // Starts it and waits until it reports SERVICE_RUNNING; a failure says which
    // call failed with which code, or the state the service stayed in.
    testing::AssertionResult Start();
    // Sends the stop control itself; returns ControlService's result.
    bool SendStop();
    // Deletes it through a handle that stays open, so that the service stays
    // marked for deletion until the fixture ends.
    bool MarkForDeletionAndHold();

    bool Exists() const;
    // Current state (SERVICE_RUNNING, ...), or 0 when it cannot be queried.
    DWORD State() const;
    // Waits up to milliseconds for the service manager to forget the service.
    bool WaitUntilGone(DWORD milliseconds) const;

    // The arguments of every run so far, one entry a run ("(service)" when the
    // service manager started it).
    std::vector<std::wstring> Runs() const;

    // Ends every process that runs this copy.
    void EndProcesses() const;

private:
    std::wstring name_;
    std::wstring path_;
    bool copied_ = false;
    installer::UniqueScHandle heldService_;
};


}  // namespace kelttest
