#include "listing.h"

#include "console.h"
#include "installer.h"
#include "run_facts.h"

#include "core/report_text.h"

namespace keltconform {

namespace {

using keltinst::core::JsonString;
using keltinst::core::Scenario;
using keltinst::core::ScenarioTouch;
using keltinst::core::TouchKind;

// The JSON array of the texts.
std::wstring JsonList(const std::vector<std::wstring>& texts)
{
    std::wstring json = L"[";
    for (const std::wstring& text : texts)
        json += (json.size() > 1 ? L", " : L"") + JsonString(text);
    return json + L"]";
}

// "name": [items...], each item already JSON, one a line.
std::wstring JsonMember(const wchar_t* name, const std::vector<std::wstring>& items)
{
    std::wstring json = L"      " + JsonString(name) + L": [";
    for (std::size_t i = 0; i < items.size(); ++i)
        json += std::wstring(i == 0 ? L"\n" : L",\n") + L"        " + items[i];
    return json + (items.empty() ? L"]" : L"\n      ]");
}

std::wstring Products(const std::wstring& kit, const Scenario& s)
{
    std::vector<std::wstring> items;
    for (const std::wstring& package : s.packages) {
        PackageInfo info;
        std::wstring problem;
        const bool read = ReadPackageInfo(kit + L"\\packages\\" + package, info, problem);
        items.push_back(L"{\"package\": " + JsonString(package) +
                        (read ? L", \"productCode\": " + JsonString(info.productCode) + L", \"upgradeCode\": " +
                                    JsonString(info.upgradeCode) + L", \"name\": " + JsonString(info.productName)
                              : L", \"problem\": " + JsonString(problem)) +
                        L"}");
    }
    return JsonMember(L"products", items);
}

// A view as the number it is; the parser admits only 64 and 32.
std::wstring ViewJson(const std::wstring& view)
{
    return view == L"64" || view == L"32" ? view : JsonString(view);
}

}  // namespace

void ListScenarios(const std::vector<KitScenario>& scenarios)
{
    for (const KitScenario& entry : scenarios) {
        const Scenario& s = entry.scenario;
        Print(s.name + L"  " + s.about);
        Print(L"    packages: " + Join(s.packages) + L" (their products are removed afterwards)");
        for (const ScenarioTouch& touch : s.touches) {
            switch (touch.kind) {
            case TouchKind::Key:
                Print(L"    saves and puts back key " + touch.path + L" (" + touch.view + L"-bit view)");
                break;
            case TouchKind::Value:
                Print(L"    saves and puts back value " + touch.path + L" " + touch.name);
                break;
            case TouchKind::Service:
                Print(L"    removes service " + touch.path);
                break;
            case TouchKind::Folder:
                Print(L"    deletes " + touch.path + L" unless it was there");
                break;
            case TouchKind::Device:
                Print(L"    removes the devices of the kit's class with hardware ID " + touch.path);
                break;
            }
        }
        std::vector<std::wstring> steps;
        for (const keltinst::core::ScenarioStep& step : s.steps)
            steps.push_back(step.kind);
        Print(L"    steps: " + Join(steps, L", "));
    }
}

void ListScenariosJson(const std::wstring& kit, const std::vector<KitScenario>& scenarios)
{
    std::wstring json = L"{\n  \"kit\": {\"version\": " + JsonString(KitVersion()) + L", \"folder\": " +
                        JsonString(kit) + L"},\n  \"scenarios\": [";
    for (std::size_t i = 0; i < scenarios.size(); ++i) {
        const Scenario& s = scenarios[i].scenario;
        std::vector<std::wstring> keys;
        std::vector<std::wstring> values;
        std::vector<std::wstring> folders;
        std::vector<std::wstring> services;
        std::vector<std::wstring> devices;
        for (const ScenarioTouch& touch : s.touches) {
            switch (touch.kind) {
            case TouchKind::Key:
                keys.push_back(L"{\"view\": " + ViewJson(touch.view) + L", \"key\": " + JsonString(touch.path) + L"}");
                break;
            case TouchKind::Value:
                values.push_back(L"{\"view\": " + ViewJson(touch.view) + L", \"key\": " + JsonString(touch.path) +
                                 L", \"name\": " + JsonString(touch.name) + L"}");
                break;
            case TouchKind::Folder:
                folders.push_back(JsonString(touch.path));
                break;
            case TouchKind::Service:
                services.push_back(JsonString(touch.path));
                break;
            case TouchKind::Device:
                devices.push_back(JsonString(touch.path));
                break;
            }
        }
        std::vector<std::wstring> steps;
        for (const keltinst::core::ScenarioStep& step : s.steps)
            steps.push_back(step.kind);
        json += std::wstring(i == 0 ? L"\n" : L",\n") + L"    {\n      \"name\": " + JsonString(s.name) +
                L",\n      \"about\": " + JsonString(s.about) + L",\n      \"file\": " + JsonString(scenarios[i].file) +
                L",\n" + Products(kit, s) + L",\n" + JsonMember(L"keys", keys) + L",\n" +
                JsonMember(L"values", values) + L",\n" + JsonMember(L"folders", folders) + L",\n" +
                JsonMember(L"services", services) + L",\n" + JsonMember(L"devices", devices) +
                L",\n      \"steps\": " + JsonList(steps) + L"\n    }";
    }
    Print(json + (scenarios.empty() ? L"]\n}" : L"\n  ]\n}"));
}

}  // namespace keltconform
