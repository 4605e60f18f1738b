// What the driver exports and their host entry points work on, made afresh
// before each run of the faults layer: an INF set to install (registry values,
// a copied file, a service), a present test device with a filter driver's traces
// to remove, and those traces alone for the uninstall section.
#pragma once

#include "cleanup_scene.h"
#include "common/inf_set.h"
#include "faults/fault_driver.h"
#include "faults/service_scenes.h"

#include <memory>
#include <string>

namespace keltfaults {

// An INF set of its own; each run starts without its registry key, its copied
// file and its service.
class InstallScene {
public:
    void Prepare();
    Effect Read() const;

    std::wstring Inf(const std::wstring& name) { return Set().Inf(name); }
    std::wstring HardwareId() { return L"*" + Set().ServiceName(); }

private:
    kelttest::InfSet& Set();
    std::unique_ptr<kelttest::InfSet> set_;
};

// A filter driver's traces (two filter lists that name it, its binary in a
// fixture drivers folder, a value its uninstall section deletes) and, with a
// device, one present device that carries its hardware ID.
class RemovalScene {
public:
    explicit RemovalScene(bool withDevice) : withDevice_(withDevice) {}
    void Prepare();
    Effect Read() const;

    const std::wstring& InfPath() const { return infPath_; }
    std::wstring HardwareId() const;

private:
    bool withDevice_;
    std::unique_ptr<kelttest::CleanupScene> scene_;
    std::wstring infPath_;
};

// Under Wine, SetupDiSetClassInstallParamsW is a stub that fails, so that no
// removal would reach the class installer: its thunk then passes the call to a
// stand-in that accepts the parameters (DIF_REMOVE itself runs for real). On
// Windows nothing is replaced.
void StandInForWineStubs();

}  // namespace keltfaults
