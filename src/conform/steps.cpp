#include "steps.h"

#include "bounds.h"
#include "child_process.h"
#include "desktop_wait.h"
#include "dialogs.h"
#include "files.h"
#include "installer.h"
#include "machine.h"
#include "run_facts.h"

#include "host_options.h"

#include <algorithm>
#include <cwchar>
#include <iterator>
#include <string>
#include <vector>

namespace keltconform {

namespace {

using keltinst::core::ScenarioStep;
using keltinst::win32::UniqueKernelHandle;

// The step's own time, or the default.
unsigned StepSeconds(const ScenarioStep& step)
{
    return step.timeoutSeconds != 0 ? step.timeoutSeconds : keltinst::core::kScenarioDefaultStepSeconds;
}

// A step as its function gets it: its arguments with ${...} replaced.
struct StepCall {
    const ScenarioStep& step;
    const std::vector<std::wstring>& args;
    const std::wstring& title;
};

// install, repair, upgrade, remove PACKAGE [PROPERTY=VALUE...]
bool InstallerStep(ScenarioState& state, const StepCall& call)
{
    std::wstring commandLine;
    for (std::size_t i = 1; i < call.args.size(); ++i) {
        const std::wstring& assignment = call.args[i];
        const std::size_t equals = assignment.find(L'=');
        std::wstring quoted;
        for (wchar_t c : assignment.substr(equals + 1))
            quoted += c == L'"' ? std::wstring(L"\"\"") : std::wstring(1, c);
        commandLine += assignment.substr(0, equals) + L"=\"" + quoted + L"\" ";
    }
    if (call.step.kind == L"repair")
        commandLine += L"REINSTALL=ALL REINSTALLMODE=amus";
    else if (call.step.kind == L"remove")
        commandLine += L"REMOVE=ALL";
    const unsigned seconds = StepSeconds(call.step);
    std::wstring problem;
    if (!RunInstaller(state.work + L"\\packages\\" + call.step.args[0], commandLine, state.log, seconds,
                      state.exitCode, problem))
        return state.Fail(call.title, L"installer engine", L"ends within " + std::to_wstring(seconds) + L" s",
                          problem);
    return true;
}

// The local time as the module's log file gives it, "YYYYMMDDhhmmss".
std::wstring LocalTimeText()
{
    SYSTEMTIME now = {};
    GetLocalTime(&now);
    wchar_t text[32] = {};
    _snwprintf_s(text, 32, _TRUNCATE, L"%04u%02u%02u%02u%02u%02u", now.wYear, now.wMonth, now.wDay, now.wHour,
                 now.wMinute, now.wSecond);
    return text;
}

// The thread on which kelthost called the module, from the kelthost.thread
// it writes (decimal); otherwise its first thread.
DWORD HostCallingThread(const std::wstring& path, DWORD firstThread)
{
    std::string text;
    if (!ReadFileBytes(path, text, 64))
        return firstThread;
    unsigned long long id = 0;
    std::size_t digits = 0;
    for (; digits < text.size() && digits < 10 && text[digits] >= '0' && text[digits] <= '9'; ++digits)
        id = id * 10 + static_cast<unsigned>(text[digits] - '0');
    return digits == 0 || id == 0 || id > 0xFFFFFFFFull ? firstThread : static_cast<DWORD>(id);
}

// host [KELTHOST OPTIONS] EXPORT [ARGUMENT...]: kelthost.exe of the scenario's
// host folder (as kHostProgramName), beside the module under test, on a new
// log file; host-again appends to the log file the last host step left. What
// the log file must name of each run (the program, its versions, the thread
// that called the module, the time) is kept for the checks.
bool RunHost(ScenarioState& state, const StepCall& call, bool newLog)
{
    const std::wstring folder = state.work + L"\\host";
    const std::wstring host = folder + L"\\" + kHostProgramName;
    std::wstring commandLine = QuoteArgument(host);
    for (const std::wstring& arg : call.args)
        commandLine += L" " + QuoteArgument(arg);
    if (newLog || state.hostRuns.empty()) {
        DeleteFileW((folder + L"\\" + kHostLogName).c_str());
        state.hostRuns.clear();
    }
    const std::wstring threadFile = folder + L"\\kelthost.thread";
    DeleteFileW(threadFile.c_str());
    keltinst::core::HostLogRun& run = state.hostRuns.emplace_back();
    run.programPath = host;
    const std::wstring fileVersion = FileVersion(host);
    if (!fileVersion.empty())
        run.versionLine = L"Version Information " + fileVersion + L" " + ProductVersion(host) + L".";
    MEMORYSTATUSEX memory = {};
    memory.dwLength = sizeof memory;
    if (GlobalMemoryStatusEx(&memory))
        run.virtualMemory = memory.ullTotalVirtual;
    run.earliest = LocalTimeText();
    ChildProcess process;
    const DWORD error = StartChild(host, commandLine, folder, CREATE_NO_WINDOW, process);
    if (error != ERROR_SUCCESS)
        return state.Fail(call.title, L"start kelthost.exe", L"started", L"error " + std::to_wstring(error));
    const unsigned seconds = StepSeconds(call.step);
    // While it runs, each dialog it shows is answered (a Yes and No prompt No)
    // and recorded: a restart prompt must not wait for a person.
    const DWORD processId = GetProcessId(process.process.get());
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(seconds) * 1000;
    while (WaitForSingleObject(process.process.get(), 100) == WAIT_TIMEOUT && GetTickCount64() < deadline)
        AnswerDialogs(processId, state.dialogs);
    DWORD code = 0;
    const bool ended = WaitChild(process, 0, code);
    run.latest = LocalTimeText();
    run.threadId = HostCallingThread(threadFile, process.threadId);
    if (!ended)
        return state.Fail(call.title, L"kelthost.exe", L"ends within " + std::to_wstring(seconds) + L" s",
                          L"still running after " + std::to_wstring(seconds) + L" s: ended with what it started");
    state.exitCode = code;
    state.log = folder + L"\\" + kHostLogName;
    // A dialog that the step does not expect fails it, as its wait for a
    // person would have.
    if (!state.dialogs.empty() && !ExpectsDialog(call.step))
        return state.Fail(call.title, L"a dialog of kelthost.exe", L"none", DescribeDialog(state.dialogs.front()));
    return true;
}

bool HostStep(ScenarioState& state, const StepCall& call)
{
    return RunHost(state, call, true);
}

bool HostAgainStep(ScenarioState& state, const StepCall& call)
{
    return RunHost(state, call, false);
}

// A registry or device call's result: 0, else the failure of check.
bool Succeeded(ScenarioState& state, const StepCall& call, const wchar_t* check, DWORD rc)
{
    return rc == ERROR_SUCCESS || state.Fail(call.title, check, L"0", std::to_wstring(rc));
}

// The value of the step's data as from reads it, written.
bool WriteValueOf(ScenarioState& state, const StepCall& call,
                  bool (*from)(const std::wstring&, const std::wstring&, RegistryData&))
{
    const auto [view, key, name, type, text] = Arguments<5>(call.args);
    RegistryData data;
    if (!from(type, text, data))
        return state.Fail(call.title, L"value", type + L" data", text);
    return Succeeded(state, call, L"write", WriteValue(view, key, name, data));
}

bool SetRegistryValue(ScenarioState& state, const StepCall& call)
{
    return WriteValueOf(state, call, ValueFromText);
}

bool SetRegistryBytes(ScenarioState& state, const StepCall& call)
{
    return WriteValueOf(state, call, RawValueFromText);
}

bool DeleteRegistryValue(ScenarioState& state, const StepCall& call)
{
    const auto [view, key, name] = Arguments<3>(call.args);
    return Succeeded(state, call, L"delete", DeleteValue(view, key, name));
}

bool DeleteRegistryKey(ScenarioState& state, const StepCall& call)
{
    const auto [view, key] = Arguments<2>(call.args);
    return Succeeded(state, call, L"delete", DeleteKeyTree(view, key));
}

// A service started or stopped (as it already was is fine), and waited for
// in its new state.
bool ChangeService(ScenarioState& state, const StepCall& call, DWORD (*change)(const std::wstring&), DWORD already,
                   const wchar_t* verb, ServiceState wanted)
{
    const auto [name] = Arguments<1>(call.args);
    const DWORD rc = change(name);
    if (rc != ERROR_SUCCESS && rc != already)
        return state.Fail(call.title, verb, L"0", std::to_wstring(rc));
    const ServiceState seen = WaitServiceState(name, wanted, 30);
    return seen == wanted || state.Fail(call.title, L"state", ServiceStateName(wanted), ServiceStateName(seen));
}

bool StartServiceStep(ScenarioState& state, const StepCall& call)
{
    return ChangeService(state, call, StartServiceByName, ERROR_SERVICE_ALREADY_RUNNING, L"start",
                         ServiceState::Running);
}

bool StopServiceStep(ScenarioState& state, const StepCall& call)
{
    return ChangeService(state, call, StopServiceByName, ERROR_SERVICE_NOT_ACTIVE, L"stop", ServiceState::Stopped);
}

bool DenyServiceStep(ScenarioState& state, const StepCall& call)
{
    const auto [name] = Arguments<1>(call.args);
    return Succeeded(state, call, L"deny the configuration query", DenyServiceConfigQuery(name, true));
}

bool AllowServiceStep(ScenarioState& state, const StepCall& call)
{
    const auto [name] = Arguments<1>(call.args);
    return Succeeded(state, call, L"allow the configuration query", DenyServiceConfigQuery(name, false));
}

bool AddDevice(ScenarioState& state, const StepCall& call)
{
    const auto [hardwareId] = Arguments<1>(call.args);
    return Succeeded(state, call, L"add a device of the kit's class", AddKitDevice(hardwareId));
}

// A file step acts on nothing that a link on its way leads elsewhere: a file
// is written through no link, a deletion follows none above what it deletes
// (a link itself goes alone).
bool NoLinkOnTheWay(ScenarioState& state, const StepCall& call, const std::wstring& path, const std::wstring& way)
{
    const std::wstring link = LinkOnTheWay(way);
    return link.empty() || state.Fail(call.title, L"the kit's bounds", path + L" reached without a link",
                                      link + L" is a link (a reparse point)");
}

bool WriteFileStep(ScenarioState& state, const StepCall& call)
{
    const auto [path, text] = Arguments<2>(call.args);
    if (!NoLinkOnTheWay(state, call, path, path))
        return false;
    const std::size_t slash = path.find_last_of(L'\\');
    if (slash != std::wstring::npos)
        CreateFolders(path.substr(0, slash));
    return WriteUtf8File(path, text) || state.Fail(call.title, L"write", path, L"cannot be written");
}

bool DeleteFileStep(ScenarioState& state, const StepCall& call)
{
    const auto [path] = Arguments<1>(call.args);
    if (!NoLinkOnTheWay(state, call, path, ParentFolder(path)))
        return false;
    return DeleteTree(path) || state.Fail(call.title, L"delete", path, L"cannot be deleted");
}

// The loopback server answers STATUS on a port of its choosing: ${ServerPort}.
bool StartHttpServer(ScenarioState& state, const StepCall& call)
{
    const auto [status] = Arguments<1>(call.args);
    std::wstring port;
    ServerProblem problem;
    if (!state.server.Start(state.options.kit, state.work, status, port, problem))
        return state.Fail(call.title, problem.check, problem.expected, problem.seen);
    state.SetVariable(L"ServerPort", port);
    // WinINet's cache entries of the server's addresses go at the clean-up.
    SavedItem url;
    url.kind = SavedItem::Kind::Url;
    url.path = L"http://127.0.0.1";
    url.name = port;
    if (!state.Remember(url, call.title))
        return false;
    return true;
}

bool StopHttpServer(ScenarioState& state, const StepCall&)
{
    state.server.Stop();
    return true;
}

bool WaitDesktop(ScenarioState& state, const StepCall& call)
{
    bool answered = true;
    HRESULT kept = S_OK;
    if (WaitForDesktopShell(60, answered, kept))
        return true;
    std::wstring actual = answered ? L"not registered" : L"no answer from the shell within 65 s";
    if (answered && kept != S_OK) {
        wchar_t code[16] = {};
        swprintf(code, std::size(code), L"0x%08lX", static_cast<unsigned long>(kept));
        actual = L"registered, but its launch chain could not be kept: " + std::wstring(code);
    }
    return state.Fail(call.title, L"the shell's desktop window", L"registered within 60 s", actual);
}

// wait SECONDS, within the step's time like every step.
bool Wait(ScenarioState& state, const StepCall& call)
{
    const auto [text] = Arguments<1>(call.args);
    const unsigned long seconds = std::stoul(text);
    const unsigned limit = StepSeconds(call.step);
    if (seconds <= limit) {
        Sleep(static_cast<DWORD>(seconds) * 1000);
        return true;
    }
    Sleep(limit * 1000);
    return state.Fail(call.title, L"wait " + text + L" s", L"ends within " + std::to_wstring(limit) + L" s",
                      L"still waiting after " + std::to_wstring(limit) + L" s: ended");
}

// wait-file PATH: until the file is there, within the step's time. It is how
// a run is held at a point until the one who started it says go on (a test
// that acts beside the run, however slowly its machine answers).
bool WaitFile(ScenarioState& state, const StepCall& call)
{
    const auto [path] = Arguments<1>(call.args);
    const unsigned limit = StepSeconds(call.step);
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(limit) * 1000;
    for (;;) {
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            return true;
        if (GetTickCount64() >= deadline)
            break;
        Sleep(100);
    }
    return state.Fail(call.title, L"wait for " + path, L"there within " + std::to_wstring(limit) + L" s",
                      L"still waiting after " + std::to_wstring(limit) + L" s: ended");
}

// Nothing to do: its checks are of what the step before it left.
bool MoreChecks(ScenarioState&, const StepCall&)
{
    return true;
}

// Each kind of step and its function; the parser has checked its arguments.
struct StepKind {
    const wchar_t* name;
    bool (*run)(ScenarioState& state, const StepCall& call);
};

constexpr StepKind kStepKinds[] = {
    {L"install", InstallerStep},
    {L"repair", InstallerStep},
    {L"upgrade", InstallerStep},
    {L"remove", InstallerStep},
    {L"host", HostStep},
    {L"host-again", HostAgainStep},
    {L"set-reg", SetRegistryValue},
    {L"set-reg-bytes", SetRegistryBytes},
    {L"del-reg", DeleteRegistryValue},
    {L"del-key", DeleteRegistryKey},
    {L"start-service", StartServiceStep},
    {L"stop-service", StopServiceStep},
    {L"deny-service", DenyServiceStep},
    {L"allow-service", AllowServiceStep},
    {L"device-add", AddDevice},
    {L"write-file", WriteFileStep},
    {L"delete-file", DeleteFileStep},
    {L"http-server", StartHttpServer},
    {L"http-server-stop", StopHttpServer},
    {L"wait-desktop", WaitDesktop},
    {L"wait", Wait},
    {L"wait-file", WaitFile},
    {L"checks", MoreChecks},
};

}  // namespace

bool RunStep(ScenarioState& state, const ScenarioStep& step, const std::wstring& title)
{
    std::vector<std::wstring> args;
    if (!state.ExpandAll(step.args, args, title))
        return false;
    for (const StepKind& kind : kStepKinds) {
        if (step.kind == kind.name)
            return kind.run(state, StepCall{step, args, title});
    }
    return state.Fail(title, L"step", L"a known step", step.kind);
}

// kelthost calls an export whose name ends in "Func" as a host entry point
// and any other as a custom action, whose property requests its window
// answers: the step's command line read as kelthost reads it.
bool CallsCustomAction(const std::vector<std::wstring>& args)
{
    std::vector<const wchar_t*> argv;
    for (const std::wstring& arg : args)
        argv.push_back(arg.c_str());
    kelthost::HostOptions host;
    std::wstring error;
    return kelthost::ParseHostOptions(static_cast<int>(argv.size()), argv.data(), host, error) &&
           !kelthost::IsHostEntryPoint(host.exportName);
}

bool ExpectsDialog(const keltinst::core::ScenarioStep& step)
{
    return std::any_of(step.checks.begin(), step.checks.end(), [](const keltinst::core::ScenarioCheck& check) {
        return check.kind == L"restart-prompt" && check.args == std::vector<std::wstring>{L"asked"};
    });
}

}  // namespace keltconform
