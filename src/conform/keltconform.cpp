// keltconform.exe: runs the conformance kit's package scenarios against the
// installer engine of this machine (Windows Installer, or Wine's) and a build of
// keltinst.dll, and reports each scenario with its time.
//   keltconform [--kit DIR] [--work DIR] [--dll PATH] [--junit FILE] [--only NAME...] [--strict-version]
//               [--allow-modified] | --list [--format text|json] | --validate | --version | --restore
// Every run first puts back what an unfinished one changed; --restore does only that.
// Exit code: 0 every scenario passed (or was skipped), 1 one failed or did not
// run, 2 a usage or set-up error (not elevated, kit incomplete or modified, a
// path that does not exist, with --strict-version a module of another version).
#include "bounds.h"
#include "console.h"
#include "desktop_wait.h"
#include "installer.h"
#include "journal.h"
#include "kit_files.h"
#include "listing.h"
#include "machine.h"
#include "options.h"
#include "platform.h"
#include "report.h"
#include "run_facts.h"
#include "scenario_run.h"
#include "unfinished_run.h"
#include "work_folder.h"

#include "core/scenario.h"
#include "win32/handles.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace keltconform {

namespace {

using keltinst::core::Engine;
using keltinst::win32::UniqueFind;

constexpr int kExitFailed = 1;
constexpr int kExitSetup = 2;

int Usage(const std::wstring& problem)
{
    Print(L"keltconform: " + problem, true);
    Print(kUsage, true);
    return kExitSetup;
}

// For a machine or kit on which the run cannot start or go on; the same exit code as for a usage
// error, but without the usage line.
int SetupError(const std::wstring& problem)
{
    Print(L"keltconform: " + problem, true);
    return kExitSetup;
}

// Where a parser's or a bound's error lies: the scenario's file and line, or
// the included file's.
std::wstring ErrorPlace(const std::wstring& kit, const std::wstring& path, const keltinst::core::ScenarioError& error)
{
    return error.file.empty() ? path + L":" + std::to_wstring(error.line) + L": " + error.message
                              : kit + L"\\scenarios\\" + error.file + L":" + std::to_wstring(error.line) + L": " +
                                    error.message + L" (included by " + path + L")";
}

// The kit's declarations of the properties its packages take.
bool LoadDeclarations(const std::wstring& kit, std::vector<keltinst::core::PropertyDeclaration>& declarations,
                      std::wstring& problem)
{
    const std::wstring path = kit + L"\\" + kPropertyDeclarations;
    std::wstring text;
    if (!ReadTextFile(path, text, keltinst::core::kScenarioMaxBytes * 4)) {
        problem = L"kit incomplete: " + path + L": cannot be read";
        return false;
    }
    keltinst::core::ScenarioError error;
    if (!keltinst::core::ParsePropertyDeclarations(text, declarations, error)) {
        problem = L"a declaration out of its form: " + path + L":" + std::to_wstring(error.line) + L": " + error.message;
        return false;
    }
    return true;
}

// Every scenario of the kit, read and checked against the kit's bounds with
// the folders of this run, before anything changes.
bool LoadScenarios(const Options& options, std::vector<KitScenario>& scenarios, std::wstring& problem)
{
    const std::wstring& kit = options.kit;
    std::vector<keltinst::core::PropertyDeclaration> declarations;
    if (!LoadDeclarations(kit, declarations, problem))
        return false;
    WIN32_FIND_DATAW found = {};
    UniqueFind find(FindFirstFileW((kit + L"\\scenarios\\*.scn").c_str(), &found));
    if (!find) {
        problem = L"kit incomplete: no scenarios in " + kit + L"\\scenarios";
        return false;
    }
    std::vector<std::wstring> files;
    do {
        files.push_back(found.cFileName);
    } while (FindNextFileW(find.get(), &found) && files.size() < 1000);
    std::sort(files.begin(), files.end());
    for (const std::wstring& file : files) {
        const std::wstring path = kit + L"\\scenarios\\" + file;
        std::wstring text;
        if (!ReadTextFile(path, text, keltinst::core::kScenarioMaxBytes * 4)) {
            problem = L"kit incomplete: " + path + L": cannot be read";
            return false;
        }
        KitScenario entry;
        entry.file = path;
        entry.declarations = declarations;
        keltinst::core::ScenarioError error;
        // Included files of check groups lie beside the scenarios.
        const auto readInclude = [&kit](const std::wstring& name, std::wstring& included) {
            return ReadTextFile(kit + L"\\scenarios\\" + name, included, keltinst::core::kScenarioMaxBytes * 4);
        };
        if (!keltinst::core::ParseScenario(text, entry.scenario, error, readInclude) ||
            !keltinst::core::CheckScenarioBounds(entry.scenario, ReadingBounds(options, entry), error) ||
            !NoLinkAbove(entry, ReadingBounds(options, entry), error)) {
            problem = L"a scenario out of the kit's rules or bounds: " + ErrorPlace(kit, path, error);
            return false;
        }
        for (const KitScenario& other : scenarios) {
            if (other.scenario.name == entry.scenario.name) {
                problem = L"kit incomplete: " + path + L": a second scenario called " + entry.scenario.name;
                return false;
            }
        }
        for (const std::wstring& package : entry.scenario.packages) {
            if (!PathExists(kit + L"\\packages\\" + package)) {
                problem = L"kit incomplete: " + path + L": the kit has no packages\\" + package;
                return false;
            }
        }
        scenarios.push_back(std::move(entry));
    }
    return true;
}

// The kit's files as its SHA256SUMS lists them; false (the run refused) when
// they are not and --allow-modified was not given. What was found goes into
// the report.
bool CheckKit(const Options& options, std::wstring& found)
{
    std::vector<std::wstring> problems;
    CheckKitFiles(options.kit, problems);
    if (problems.empty()) {
        found = L"as listed in SHA256SUMS";
        return true;
    }
    for (const std::wstring& problem : problems)
        Print(L"keltconform: the kit is modified: " + options.kit + L"\\" + problem, true);
    if (!options.allowModified)
        return false;
    found = L"modified, run with --allow-modified: " + Join(problems, L"; ");
    Print(L"keltconform: --allow-modified: running the modified kit; the report says so", true);
    return true;
}

// Whether the module's file version is the kit's: a warning, or with
// --strict-version an error (false).
bool CheckModuleVersion(const Options& options, const RunFacts& facts)
{
    if (facts.moduleVersion == facts.kitVersion)
        return true;
    const std::wstring problem =
        L"the module " + options.dll +
        (facts.moduleVersion.empty() ? L" has no file version"
                                     : L" has the file version " + facts.moduleVersion) +
        L", the kit is " + facts.kitVersion;
    if (options.strictVersion) {
        Print(L"keltconform: " + problem + L" (--strict-version)", true);
        return false;
    }
    Print(L"keltconform: warning: " + problem + L": its scenarios were written for the kit's version "
          L"(--strict-version makes this an error)",
          true);
    return true;
}

int Main(int argc, wchar_t** argv)
{
    // keltconform started again by itself for one step of the installer engine.
    if (argc >= 2 && std::wstring(argv[1]) == kEngineStepOption)
        return EngineStepMain(argc, argv);
    // First of all: under Wine the desktop process has just started (see KeepDesktopOpen).
    if (const DWORD keepError = KeepDesktopOpen(); keepError != ERROR_SUCCESS)
        Print(L"keltconform: under Wine, no second thread of the kit could be kept on the desktop (error " +
              std::to_wstring(keepError) + L"): the desktop may close during the run");
    Options options;
    std::wstring problem;
    if (!ParseOptions(argc, argv, options, problem))
        return Usage(problem);
    if (options.help) {
        Usage(L"the conformance kit's scenarios");
        return 0;
    }
    if (options.version) {
        Print(std::wstring(L"keltconform ") + KitVersion());
        return 0;
    }

    options.kit = FullPath(options.kit.empty() ? ModuleFolder() : options.kit);
    if (!PathExists(options.kit))
        return SetupError(L"the kit folder " + options.kit + L" does not exist");
    options.work = FullPath(options.work.empty() ? options.kit + L"\\work" : options.work);
    std::wstring kitFiles;
    // What an unfinished run changed goes back also from a kit that was changed since.
    if (!options.restoreOnly && !CheckKit(options, kitFiles))
        return SetupError(L"refused: the kit's files are not as its SHA256SUMS lists them (--allow-modified runs "
                          L"it anyway)");
    std::vector<KitScenario> scenarios;
    if (!LoadScenarios(options, scenarios, problem))
        return SetupError(problem);
    for (const std::wstring& name : options.only) {
        const bool known = std::any_of(scenarios.begin(), scenarios.end(),
                                       [&](const KitScenario& s) { return s.scenario.name == name; });
        if (!known)
            return SetupError(L"no scenario called " + name + L" (--list shows them)");
    }
    if (options.list) {
        if (options.json)
            ListScenariosJson(options.kit, scenarios);
        else
            ListScenarios(scenarios);
        return 0;
    }
    if (options.validate) {
        std::size_t steps = 0;
        for (const KitScenario& entry : scenarios)
            steps += entry.scenario.steps.size();
        Print(L"keltconform: the kit " + options.kit + L" is valid: " + std::to_wstring(scenarios.size()) +
              L" scenarios, " + std::to_wstring(steps) + L" steps; nothing was changed");
        return 0;
    }

    if (options.restoreOnly) {
        if (!IsElevated())
            return SetupError(L"run it from an elevated prompt: what a run changed is the machine's to put back");
        const std::wstring logs = FullPath(options.work.empty() ? options.kit + L"\\work" : options.work);
        if (const std::wstring workProblem = PrepareWorkFolder(logs); !workProblem.empty())
            return SetupError(workProblem);
        switch (PutBackUnfinishedRun(options, logs, problem)) {
        case PutBack::Nothing:
            Print(L"keltconform: no unfinished run: nothing to put back");
            return 0;
        case PutBack::Done:
            return 0;
        case PutBack::Refused:
        case PutBack::Failed:
            break;
        }
        return SetupError(problem);
    }
    options.dll = FullPath(options.dll.empty() ? options.kit + L"\\keltinst.dll" : options.dll);
    if (!PathExists(options.dll))
        return SetupError(L"the module " + options.dll + L" does not exist");
    if (const std::wstring dllProblem = ModuleFileProblem(options.dll); !dllProblem.empty())
        return SetupError(L"the module " + options.dll + L" " + dllProblem);
    if (!PathExists(options.kit + L"\\kelthost.exe"))
        return SetupError(L"kit incomplete: no kelthost.exe in " + options.kit);
    if (!options.junit.empty())
        options.junit = FullPath(options.junit);
    const Engine engine = RunningEngine();
    RunFacts facts = ReadRunFacts(options.dll, engine);
    facts.kitFiles = kitFiles;
    Print(L"keltconform " + facts.kitVersion + L": " + facts.engine +
          (facts.engineVersion.empty() ? L"" : L" " + facts.engineVersion) + L", Windows " + facts.windowsBuild +
          L", module " + options.dll + L" (file version " +
          (facts.moduleVersion.empty() ? L"none" : facts.moduleVersion) + L")");
    if (!CheckModuleVersion(options, facts))
        return kExitSetup;
    if (!IsElevated())
        return SetupError(L"run it from an elevated prompt: the scenarios install per-machine packages");
    DWORD windowError = 0;
    if (!CanMakeWindows(windowError)) {
        options.noWindow = L"no window can be made here" +
                           (windowError != 0 ? L" (error " + std::to_wstring(windowError) + L")" : std::wstring()) +
                           L", and kelthost answers a custom action's property requests through one";
        Print(L"keltconform: " + options.noWindow + L": the setup host's custom action steps, and those that expect its restart prompt, are skipped (under Wine "
              L"without a display, the null graphics driver gives windows: reg add HKCU\\Software\\Wine\\Drivers "
              L"/v Graphics /d null /f, then wineserver -k)");
    }
    if (const std::wstring workProblem = PrepareWorkFolder(options.work); !workProblem.empty())
        return SetupError(workProblem);

    // What an interrupted run left: put back before anything else happens.
    const PutBack putBack = PutBackUnfinishedRun(options, options.work, problem);
    if (putBack == PutBack::Refused || putBack == PutBack::Failed)
        return SetupError(problem);

    const ULONGLONG start = GetTickCount64();
    std::vector<Outcome> outcomes;
    // Set when a scenario's clean-up could not put everything back: the
    // scenarios after it are reported as not run, with the reason.
    std::wstring stopped;
    for (const KitScenario& entry : scenarios) {
        if (!options.only.empty() &&
            std::find(options.only.begin(), options.only.end(), entry.scenario.name) == options.only.end())
            continue;
        if (!stopped.empty()) {
            // Every scenario the run was to run is in the report, also those
            // it could not.
            Outcome notRun;
            notRun.name = entry.scenario.name;
            notRun.result = Outcome::Result::NotRun;
            notRun.error = stopped;
            PrintOutcome(notRun);
            outcomes.push_back(std::move(notRun));
            continue;
        }
        const Outcome outcome = RunScenario(options, entry, engine);
        PrintOutcome(outcome);
        outcomes.push_back(outcome);
        if (outcome.journalKept) {
            stopped = L"not run: the clean-up of " + outcome.name + L" could not put everything back (" +
                      JournalPath() + L" keeps it for the next run)";
            Print(L"keltconform: stopped: what " + outcome.name + L" changed could not all be put back; " + JournalPath() +
                      L" keeps it for the next run",
                  true);
        }
    }
    const ULONGLONG total = GetTickCount64() - start;
    const std::size_t failed = PrintSummary(outcomes, total);
    if (!options.junit.empty() && !WriteJUnit(options.junit, facts, outcomes, total))
        return SetupError(L"the report " + options.junit + L" cannot be written");
    return failed == 0 ? 0 : kExitFailed;
}

}  // namespace

}  // namespace keltconform

int wmain(int argc, wchar_t** argv)
{
    // No exception may leave wmain, since the process would then end with a code of the runtime's
    // choosing and without a message. Work cut off by one is put back by the next run from the
    // journal.
    try {
        return keltconform::Main(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "keltconform: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "keltconform: unexpected failure\n");
    }
    return 2;
}
