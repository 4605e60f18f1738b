// The service actions, every call failed once: the service executable run with
// its install switch and with its removal switch (with the fallback through the
// service manager), and the stop and deletion of a registered service.
#include "faults/service_scenes.h"

#include "common/test_files.h"
#include "service_fixture.h"

#include <memory>
#include <string>
#include <vector>

namespace {

using keltfaults::Context;
using keltfaults::Effect;
using keltfaults::ExportCase;

// A copy of the test service executable of its own; each run starts with its
// service registered or not, and with no process of the copy running (a run
// whose wait failed leaves the executable to finish on its own).
class ServiceScene {
public:
    kelttest::TestService& Service()
    {
        if (!service_) {
            folder_ = std::make_unique<kelttest::TempDirectory>();
            service_ = std::make_unique<kelttest::TestService>(folder_->Path(), L"normal");
        }
        return *service_;
    }

    void Prepare(bool registered)
    {
        kelttest::TestService& service = Service();
        service.EndProcesses();
        keltfaults::RemoveService(service.Name());
        if (registered) {
            ASSERT_TRUE(service.Register());
        }
    }

    Effect Read() { return {{"service", keltfaults::ServiceText(Service().Name())}}; }

private:
    std::unique_ptr<kelttest::TempDirectory> folder_;
    std::unique_ptr<kelttest::TestService> service_;
};

enum class Data { ExecutablePath, ServiceName };

ExportCase ServiceCase(const char* exportName, const char* setupName, std::wstring closingLine, bool registered,
                       Data data)
{
    const auto scene = std::make_shared<ServiceScene>();
    ExportCase row;
    row.exportName = exportName;
    row.setupName = setupName;
    row.closingLine = std::move(closingLine);
    row.prepare = [scene, registered, data](Context& context) {
        scene->Prepare(registered);
        kelttest::TestService& service = scene->Service();
        context.session.SetProperty(L"CustomActionData",
                                    L"<" + (data == Data::ExecutablePath ? service.Path() : service.Name()) + L">");
        context.session.SetProperty(L"PRODUCT_SERVICENAME", service.Name());
    };
    row.effect = [scene](Context&) { return scene->Read(); };
    return row;
}

std::vector<ExportCase> ServiceCases()
{
    ExportCase add = ServiceCase("MsiAddService", "Unregistered", L"### MsiAddService ", false, Data::ExecutablePath);
    add.withoutClosingLine.push_back({"malloc", "no memory for the path buffer: insufficient resources, 1603"});
    // The removal's result line reports the run of the executable; the fallback
    // through the service manager follows it.
    ExportCase remove = ServiceCase("MsiRemoveService", "Registered", L"### ", true, Data::ExecutablePath);
    ExportCase deregister = ServiceCase("MsiDeregisterService", "Registered", L"### MsiDeregisterService END ", true,
                                        Data::ServiceName);
    return {add, remove, deregister};
}

const std::vector<ExportCase> kServiceCases = ServiceCases();

KELT_FAULTS_CASES(ServiceFaults, kServiceCases);

}  // namespace
