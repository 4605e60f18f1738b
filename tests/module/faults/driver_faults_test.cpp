// The driver custom actions, every call failed once: the INF section install
// and its update label on an INF of registry values and a copied file, the
// driver package with its service, the device removal of a present test device
// with its filter driver's traces, and the uninstall section with those traces.
#include "faults/driver_scenes.h"

#include <memory>
#include <string>
#include <vector>

namespace {

using keltfaults::Context;
using keltfaults::ExportCase;
using keltfaults::InstallScene;
using keltfaults::RemovalScene;

std::wstring Data(const std::wstring& infPath, const std::wstring& hardwareId)
{
    return L"<" + infPath + L"><" + hardwareId + L">";
}

ExportCase InstallCase(const char* exportName, const char* setupName, const wchar_t* inf)
{
    const auto scene = std::make_shared<InstallScene>();
    ExportCase row;
    row.exportName = exportName;
    row.setupName = setupName;
    row.closingLine = L"### " + std::wstring(row.exportName.begin(), row.exportName.end()) + L" ";
    row.prepare = [scene, inf](Context& context) {
        scene->Prepare();
        context.session.SetProperty(L"CustomActionData", Data(scene->Inf(inf), scene->HardwareId()));
    };
    row.effect = [scene](Context&) { return scene->Read(); };
    row.withoutClosingLine.push_back({"malloc", "no memory for the argument buffers: insufficient resources, 1603"});
    return row;
}

ExportCase RemovalCase(const char* exportName, const char* setupName, bool withDevice)
{
    const auto scene = std::make_shared<RemovalScene>(withDevice);
    ExportCase row;
    row.exportName = exportName;
    row.setupName = setupName;
    row.closingLine = L"### " + std::wstring(row.exportName.begin(), row.exportName.end()) + L" ";
    row.prepare = [scene](Context& context) {
        keltfaults::StandInForWineStubs();
        scene->Prepare();
        context.session.SetProperty(L"CustomActionData", Data(scene->InfPath(), scene->HardwareId()));
    };
    row.effect = [scene](Context&) { return scene->Read(); };
    row.withoutClosingLine.push_back({"malloc", "no memory for the argument buffers: insufficient resources, 1603"});
    return row;
}

const std::vector<ExportCase> kDriverCases = {
    InstallCase("MsiInstallHinfSection", "PlainInf", L"plain.inf"),
    InstallCase("MsiUpdateHinfSection", "PlainInf", L"plain.inf"),
    InstallCase("MsiInstall", "DriverPackage", L"service.inf"),
    RemovalCase("MsiUninstall", "FilterDevice", true),
    RemovalCase("MsiUninstallHinfSection", "FilterInf", false),
};

KELT_FAULTS_CASES(DriverFaults, kDriverCases);

}  // namespace
