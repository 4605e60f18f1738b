#include "scenario_run.h"

#include "bounds.h"
#include "checks.h"
#include "console.h"
#include "installer.h"
#include "journal.h"
#include "machine.h"
#include "platform.h"
#include "scenario_state.h"
#include "steps.h"

#include <string>
#include <vector>

namespace keltconform {

namespace {

using keltinst::core::Engine;
using keltinst::core::ScenarioCheck;
using keltinst::core::ScenarioStep;
using keltinst::core::TouchKind;

bool IsAtOrBelowFolder(const std::wstring& path, const std::wstring& folder)
{
    return path.size() >= folder.size() &&
           CompareStringOrdinal(path.c_str(), static_cast<int>(folder.size()), folder.c_str(),
                                static_cast<int>(folder.size()), TRUE) == CSTR_EQUAL &&
           (path.size() == folder.size() || path[folder.size()] == L'\\');
}

class ScenarioRun {
public:
    ScenarioRun(const Options& options, const KitScenario& kit, Engine engine)
        : kit_(kit), state_(options, kit.scenario, engine)
    {
    }

    Outcome Run()
    {
        const Options& options = state_.options;
        state_.outcome.name = state_.scenario.name;
        const ULONGLONG start = GetTickCount64();
        state_.work = options.work + L"\\" + state_.scenario.name;
        state_.vars = ScenarioVariables(options, state_.scenario.name);
        if (Prepare())
            RunSteps();
        Restore();
        state_.outcome.milliseconds = GetTickCount64() - start;
        return state_.outcome;
    }

private:
    bool Prepare()
    {
        const std::wstring where = L"set-up";
        const Options& options = state_.options;
        const std::wstring& work = state_.work;
        DeleteTree(work);
        // recorded\ is where the kit's URL recorder writes the address it was given.
        if (!CreateFolders(work + L"\\packages") || !CreateFolders(work + L"\\host") ||
            !CreateFolders(work + L"\\recorded"))
            return state_.Fail(where, L"work folder", work,
                               L"cannot be made (" + std::to_wstring(GetLastError()) + L")");
        // The same folders by their short names, where the volume has them: for
        // a command line that must stay short wherever the kit is unpacked.
        state_.vars.push_back({L"ShortFixtures", ShortPath(options.kit + L"\\fixtures")});
        state_.vars.push_back({L"ShortWork", ShortPath(work)});
        for (const std::wstring& package : state_.scenario.packages) {
            PackageInfo info;
            std::wstring problem;
            if (!PreparePackage(options.kit + L"\\packages\\" + package, work + L"\\packages\\" + package, options.dll,
                                info, problem))
                return state_.Fail(where, L"package " + package, L"a copy with the module under test", problem);
            SavedItem product;
            product.kind = SavedItem::Kind::Product;
            product.path = info.productCode;
            state_.saved.push_back(product);
            // ${Md5:FILE.msi}: the copy's digest, as the installation hash gives it.
            std::wstring digest;
            DWORD error = 0;
            if (!FileMd5Text(work + L"\\packages\\" + package, digest, error))
                return state_.Fail(where, L"package " + package, L"its MD5", L"error " + std::to_wstring(error));
            state_.vars.push_back({L"Md5:" + package, digest});
            // The engine's cached copy of it, which a run ended mid-install leaves.
            SavedItem cached;
            cached.kind = SavedItem::Kind::CachedFile;
            cached.path = L"installer";
            cached.name = digest;
            state_.saved.push_back(cached);
        }
        // The module as the engine writes it out of a package for a custom action.
        SavedItem module;
        module.kind = SavedItem::Kind::CachedFile;
        module.path = L"temp";
        DWORD error = 0;
        if (!FileMd5Text(options.dll, module.name, error))
            return state_.Fail(where, L"module " + options.dll, L"its MD5", L"error " + std::to_wstring(error));
        state_.saved.push_back(module);
        // The engine's containers that the installs may make, with the keys of the packages' components.
        std::vector<std::wstring> components;
        for (const std::wstring& package : state_.scenario.packages) {
            const std::vector<std::wstring> codes = PackageComponentCodes(work + L"\\packages\\" + package);
            components.insert(components.end(), codes.begin(), codes.end());
        }
        SaveEngineContainers(components, state_.saved);
        if (!SaveTouches(where))
            return false;
        // The journal is on disk before anything changes: a run that is ended
        // from outside is cleaned up by the next one.
        std::wstring problem;
        if (!WriteJournal(state_.saved, problem))
            return state_.Fail(where, L"journal", JournalPath() + L" written", problem);
        journalWritten_ = true;
        // Left from an earlier run that could not clean up: the kit's own
        // products and services go before the first step.
        std::vector<std::wstring> problems;
        std::vector<SavedItem> leftovers;
        for (const SavedItem& item : state_.saved) {
            if (item.kind == SavedItem::Kind::Product || item.kind == SavedItem::Kind::Service ||
                item.kind == SavedItem::Kind::Device)
                leftovers.push_back(item);
        }
        if (!RestoreItems(leftovers, work, problems))
            return state_.Fail(where, L"nothing of the kit installed", L"none", Join(problems, L"; "));
        const std::wstring hostCopy = work + L"\\host\\" + kHostProgramName;
        if (!CopyFileW((options.kit + L"\\kelthost.exe").c_str(), hostCopy.c_str(), FALSE) ||
            !CopyFileW(options.dll.c_str(), (work + L"\\host\\keltinst.dll").c_str(), FALSE))
            return state_.Fail(where, L"setup host", L"kelthost.exe and the module in " + work + L"\\host",
                               L"cannot be copied (" + std::to_wstring(GetLastError()) + L")");
        return true;
    }

    // The state of everything the scenario may touch, before its first step.
    bool SaveTouches(const std::wstring& where)
    {
        for (const keltinst::core::ScenarioTouch& touch : state_.scenario.touches) {
            std::wstring path;
            if (!state_.Expand(touch.path, path, where))
                return false;
            // The scenario's work folder is the kit's own, made anew for each run.
            if (touch.kind == TouchKind::Folder && IsAtOrBelowFolder(path, state_.work))
                continue;
            SavedItem item;
            item.path = path;
            std::wstring problem;
            switch (touch.kind) {
            case TouchKind::Key:
                if (!SaveKey(touch.view, path, item, problem))
                    return state_.Fail(where, L"save key " + path, L"its subtree saved whole", problem);
                break;
            case TouchKind::Value:
                if (!SaveValue(touch.view, path, touch.name, item, problem))
                    return state_.Fail(where, L"save value " + path + L" " + touch.name, L"read whole", problem);
                break;
            case TouchKind::Service:
                item.kind = SavedItem::Kind::Service;
                break;
            case TouchKind::Folder:
                item = SaveFolder(path);
                break;
            case TouchKind::Device:
                item.kind = SavedItem::Kind::Device;
                break;
            }
            state_.saved.push_back(std::move(item));
        }
        return true;
    }

    void RunSteps()
    {
        const Options& options = state_.options;
        const keltinst::core::Scenario& scenario = state_.scenario;
        const Engine engine = state_.engine;
        const std::size_t count = scenario.steps.size();
        std::size_t ran = 0;
        for (std::size_t index = 0; index < count; ++index) {
            const ScenarioStep& step = scenario.steps[index];
            const std::wstring title = L"step " + std::to_wstring(index + 1) + L" (" + step.kind +
                                       (step.args.empty() ? L"" : L" " + Join(step.args)) + L")";
            if (step.onlyOn != Engine::Any && step.onlyOn != engine) {
                // Wine's own ways are no proof; what only Windows can show is named.
                if (step.onlyOn == Engine::Windows) {
                    state_.outcome.windowsOnly.push_back(title + L": " + step.onlyFact);
                    Print(L"  " + scenario.name + L": " + title + L" proven only on Windows, not run under " +
                          EngineName(engine) + L": " + step.onlyFact);
                }
                continue;
            }
            if (step.skipOn == engine) {
                state_.outcome.skips.push_back(title + L": " + step.skipFact);
                Print(L"  " + scenario.name + L": " + title + L" skipped under " + EngineName(engine) + L": " +
                      step.skipFact);
                continue;
            }
            if (!options.noWindow.empty() && (step.kind == L"host" || step.kind == L"host-again") &&
                (CallsCustomAction(step.args) || ExpectsDialog(step))) {
                state_.outcome.skips.push_back(title + L": " + options.noWindow);
                Print(L"  " + scenario.name + L": " + title + L" skipped: " + options.noWindow);
                continue;
            }
            Print(L"  " + scenario.name + L": " + std::to_wstring(index + 1) + L"/" + std::to_wstring(count) + L" " +
                  step.kind + (step.args.empty() ? L"" : L" " + step.args[0]));
            // A "checks" step checks more of what the step before it left, its log included.
            if (step.kind != L"checks")
                state_.StartStep(state_.work + L"\\step" + std::to_wstring(index + 1) + L".log");
            // Within the bounds again with the values of now: the server's
            // port, the packages' digests, the folders' short names.
            if (const std::wstring problem =
                    keltinst::core::StepBoundsProblem(state_.scenario, step, RunningBounds(state_.vars, kit_));
                !problem.empty()) {
                state_.Fail(title, L"the kit's bounds", L"every value within them", problem);
                return;
            }
            ++ran;
            if (!RunStep(state_, step, title))
                return;
            // Every check of the step runs and each failed one is reported.
            // The later steps start from the state this one left, which is
            // then not the one they were written for: the scenario ends here.
            bool held = true;
            if (step.kind != L"checks")
                state_.StartChecks();
            for (const ScenarioCheck& check : step.checks) {
                if (check.engine != Engine::Any && check.engine != engine)
                    continue;
                held = RunCheck(state_, check, title) && held;
            }
            if (!held)
                return;
        }
        // Skipped whole only when not one step could run here (each skipped or
        // a proof only Windows gives); else the skipped steps are listed
        // beside the checks that did run.
        if (ran == 0 && (!state_.outcome.skips.empty() || !state_.outcome.windowsOnly.empty()))
            state_.outcome.result = Outcome::Result::Skipped;
    }

    void Restore()
    {
        Outcome& outcome = state_.outcome;
        state_.server.Stop();
        if (!journalWritten_)
            return;
        std::vector<std::wstring> problems;
        RestoreItems(state_.saved, state_.work, problems);
        if (!problems.empty()) {
            // The journal stays for the next run, and no other scenario may
            // write over it.
            outcome.journalKept = true;
            state_.Fail(L"clean-up", L"the machine as before the scenario", L"everything put back",
                        Join(problems, L"; "));
            return;
        }
        RemoveJournal();
    }

    const KitScenario& kit_;
    ScenarioState state_;
    bool journalWritten_ = false;
};

}  // namespace

Outcome RunScenario(const Options& options, const KitScenario& kit, Engine engine)
{
    return ScenarioRun(options, kit, engine).Run();
}

}  // namespace keltconform
