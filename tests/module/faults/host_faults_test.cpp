// The four host entry points, every call failed once: each on the scene of its
// driver routine, with its lines read from the diagnostic log file beside this
// executable, and the section install once more with that file closed, so that
// each run opens it and writes its header.
#include "faults/driver_scenes.h"

#include "common/log_file_reader.h"
#include "common/test_files.h"

#include <io.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using keltfaults::Context;
using keltfaults::ExportCase;
using keltfaults::InstallScene;
using keltfaults::RemovalScene;

using HostEntry = UINT(__stdcall*)(const wchar_t*, const wchar_t*);

// The log file's lines from the count seen before the run: tagged lines as their
// messages, header lines as they are, with the memory figures, which change from
// run to run, left out.
class HostLog {
public:
    void Mark() { seen_ = kelttest::ReadDiagnosticLog(kelttest::ExecutableLogPath()).size(); }

    std::vector<std::wstring> Lines() const
    {
        const std::vector<std::wstring> all = kelttest::ReadDiagnosticLog(kelttest::ExecutableLogPath());
        std::vector<std::wstring> lines;
        for (std::size_t i = seen_; i < all.size(); ++i) {
            std::wstring line = all[i];
            // A line without its message (no message buffer) is an empty one.
            for (const wchar_t* tag : {L".\\InstallFunctions", L".\\installer"}) {
                if (line.rfind(tag, 0) == 0)
                    line.erase(0, std::min(line.size(), wcslen(tag) + 1));
            }
            if (line.find(L" memory") != std::wstring::npos && line.find(L": ") != std::wstring::npos)
                line.resize(line.find(L": ") + 1);
            lines.push_back(line);
        }
        return lines;
    }

private:
    std::size_t seen_ = 0;
};

template <typename Scene>
ExportCase HostCase(const char* exportName, const char* setupName, std::wstring label,
                    std::shared_ptr<Scene> scene, std::function<std::wstring(Scene&)> infPath)
{
    const auto log = std::make_shared<HostLog>();
    ExportCase row;
    row.exportName = exportName;
    row.setupName = setupName;
    row.closingLine = L"### " + label + L" ";
    row.prepare = [scene, log](Context&) {
        keltfaults::StandInForWineStubs();
        scene->Prepare();
        log->Mark();
    };
    row.call = [scene, infPath](Context& context) {
        const auto entry = reinterpret_cast<HostEntry>(reinterpret_cast<void*>(context.entry));
        return entry(infPath(*scene).c_str(), scene->HardwareId().c_str());
    };
    row.lines = [log](Context&) { return log->Lines(); };
    row.effect = [scene](Context&) { return scene->Read(); };
    return row;
}

ExportCase InstallHostCase(const char* exportName, const char* setupName, const wchar_t* label, const wchar_t* inf)
{
    return HostCase<InstallScene>(exportName, setupName, label, std::make_shared<InstallScene>(),
                                  [inf](InstallScene& scene) { return scene.Inf(inf); });
}

ExportCase RemovalHostCase(const char* exportName, const char* setupName, const wchar_t* label, bool withDevice)
{
    return HostCase<RemovalScene>(exportName, setupName, label, std::make_shared<RemovalScene>(withDevice),
                                  [](RemovalScene& scene) { return scene.InfPath(); });
}

// The rows in three executables, each a test of its own (KELT_FAULTS_HOST_PART):
// 0 the installs, 1 the removals, 2 the row of fresh loads, which needs a process
// in which no other row loaded the DLL, 3 that row without standard input. Each
// executable keeps a log file of its own.
std::vector<ExportCase> HostCases()
{
    switch (KELT_FAULTS_HOST_PART) {
    case 0:
        return {
            InstallHostCase("InstallFunc", "DriverPackage", L"Install", L"service.inf"),
            InstallHostCase("InstallHinfSectionFunc", "PlainInf", L"InstallHinfSectionFunc", L"plain.inf"),
        };
    case 1:
        return {
            RemovalHostCase("UninstallFunc", "FilterDevice", L"Uninstall", true),
            RemovalHostCase("UninstallHinfSectionFunc", "FilterInf", L"UninstallHinfSectionFunc", false),
        };
    default: {
        ExportCase first =
            InstallHostCase("InstallHinfSectionFunc", "LogClosed", L"InstallHinfSectionFunc", L"plain.inf");
        first.freshModule = true;
        for (const char* open : {"K32GetModuleFileNameExW", "_wsopen_s", "malloc"})
            first.withoutLines.push_back({open, "a log file that cannot be opened drops every line, unreported"});
        if (KELT_FAULTS_HOST_PART == 3) {
            // Without standard input the log file is given descriptor 0, which the
            // module takes for closed and moves to another one.
            first.setupName = "LogOnDescriptorZero";
            const auto prepare = first.prepare;
            first.prepare = [prepare](Context& context) {
                _close(0);
                prepare(context);
            };
            first.withoutLines.push_back({"_dup", "a log file that cannot leave descriptor 0 is not opened, unreported"});
        }
        return {first};
    }
    }
}

const std::vector<ExportCase> kHostCases = HostCases();

KELT_FAULTS_CASES(HostFaults, kHostCases);

}  // namespace
