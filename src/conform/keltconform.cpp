// keltconform.exe: runs the conformance kit's package scenarios against the
// installer engine of this machine (Windows Installer, or Wine's) and a build of
// keltinst.dll, and reports each scenario with its time.
//   keltconform [--kit DIR] [--work DIR] [--dll PATH] [--junit FILE] [--only NAME...] [--list]
// Exit code: 0 every scenario passed (or was skipped), 1 one failed, 2 a usage
// or set-up error (not elevated, kit incomplete, a path that does not exist).
#include "installer.h"
#include "machine.h"
#include "win32/handles.h"

#include "core/scenario.h"
#include "core/scenario_log.h"
#include "host_options.h"

#include <windows.h>

#include <exdisp.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace keltconform {

using keltinst::win32::UniqueFind;
using keltinst::win32::UniqueKernelHandle;
using keltinst::win32::UniqueWindow;

namespace {

using keltinst::core::Engine;
using keltinst::core::Scenario;
using keltinst::core::ScenarioCheck;
using keltinst::core::ScenarioStep;
using keltinst::core::ScenarioVariable;
using keltinst::core::TouchKind;

constexpr int kExitFailed = 1;
constexpr int kExitSetup = 2;
constexpr DWORD kHostTimeoutMs = 120000;

// Text to a console as it is, to a file or pipe as UTF-8 with line feeds.
void Print(const std::wstring& line, bool error = false)
{
    const HANDLE output = GetStdHandle(error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    const std::wstring text = line + L"\n";
    DWORD mode = 0;
    DWORD written = 0;
    if (GetConsoleMode(output, &mode)) {
        WriteConsoleW(output, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        return;
    }
    const std::string bytes = ToUtf8(text);
    WriteFile(output, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

std::wstring Seconds(ULONGLONG milliseconds)
{
    wchar_t text[32] = {};
    _snwprintf_s(text, 32, _TRUNCATE, L"%.1f", static_cast<double>(milliseconds) / 1000.0);
    return text;
}

std::wstring Join(const std::vector<std::wstring>& words, const wchar_t* separator = L" ")
{
    std::wstring text;
    for (const std::wstring& word : words)
        text += (text.empty() ? L"" : separator) + word;
    return text;
}

std::wstring XmlEscape(const std::wstring& text)
{
    std::wstring out;
    for (wchar_t c : text) {
        switch (c) {
        case L'&': out += L"&amp;"; break;
        case L'<': out += L"&lt;"; break;
        case L'>': out += L"&gt;"; break;
        case L'"': out += L"&quot;"; break;
        default:
            if (c < 0x20 && c != L'\n' && c != L'\t')
                out += L"?";
            else
                out.push_back(c);
        }
    }
    return out;
}

std::wstring ModuleFolder()
{
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return {};
    std::wstring folder(path, length);
    return folder.substr(0, folder.find_last_of(L"\\/"));
}

std::wstring FullPath(const std::wstring& path)
{
    wchar_t full[MAX_PATH] = {};
    const DWORD length = GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
    if (length == 0 || length >= MAX_PATH)
        return path;
    std::wstring result(full, length);
    while (result.size() > 3 && (result.back() == L'\\' || result.back() == L'/'))
        result.pop_back();
    return result;
}

std::wstring Environment(const wchar_t* name)
{
    wchar_t value[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableW(name, value, MAX_PATH);
    return (length == 0 || length >= MAX_PATH) ? std::wstring() : std::wstring(value, length);
}

bool IsElevated()
{
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw))
        return false;
    UniqueKernelHandle token(raw);
    TOKEN_ELEVATION elevation = {};
    DWORD size = 0;
    if (GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size))
        return elevation.TokenIsElevated != 0;
    return false;
}

// kelthost answers the module's property requests through a window of its own: a
// process that cannot make one (Wine without a display and without its null
// graphics driver) would fail the host's custom action steps for a reason of
// the machine's.
bool CanMakeWindows(DWORD& error)
{
    const UniqueWindow window(
        CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr));
    error = window ? 0 : GetLastError();
    return static_cast<bool>(window);
}

// Wine's ntdll exports its version; Windows' does not.
Engine RunningEngine()
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr ? Engine::Wine : Engine::Windows;
}

const wchar_t* EngineName(Engine engine)
{
    return engine == Engine::Wine ? L"Wine's installer engine" : L"Windows Installer";
}

// A command-line argument in the form CommandLineToArgvW reads back.
std::wstring QuoteArgument(const std::wstring& argument)
{
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos)
        return argument;
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted.push_back(c);
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

// Whether the shell's desktop window is registered with the shell's window
// list, where a launch through the desktop's shell finds it.
bool DesktopShellRegistered()
{
    IShellWindows* windows = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER, IID_IShellWindows,
                                reinterpret_cast<void**>(&windows))) ||
        windows == nullptr)
        return false;
    VARIANT empty;
    VariantInit(&empty);
    LONG window = 0;
    IDispatch* desktop = nullptr;
    const bool found =
        windows->FindWindowSW(&empty, &empty, SWC_DESKTOP, &window, SWFO_NEEDDISPATCH, &desktop) == S_OK &&
        desktop != nullptr;
    if (desktop != nullptr)
        desktop->Release();
    windows->Release();
    return found;
}

// Polls up to seconds until the shell's desktop window is registered.
// GetDesktopWindow makes Wine start its desktop process when none runs yet; on
// a busy machine that process was seen not to serve the shell's window list
// for over a minute (REGDB_E_CLASSNOTREG, then no desktop window), so the
// desktop program is started again every 20 s while it does not (a second one
// ends at once when the desktop is there).
bool PollForDesktopShell(int seconds)
{
    GetDesktopWindow();
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
        return false;
    bool found = DesktopShellRegistered();
    for (int i = 1; i <= seconds * 10 && !found; ++i) {
        Sleep(100);
        if (i % 200 == 0) {
            wchar_t explorer[MAX_PATH] = {};
            const UINT length = GetWindowsDirectoryW(explorer, MAX_PATH);
            std::wstring commandLine = QuoteArgument(std::wstring(explorer, length < MAX_PATH ? length : 0) +
                                                     L"\\explorer.exe") +
                                       L" /desktop";
            STARTUPINFOW startup = {};
            startup.cb = sizeof startup;
            PROCESS_INFORMATION process = {};
            if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &process)) {
                CloseHandle(process.hThread);
                CloseHandle(process.hProcess);
            }
        }
        found = DesktopShellRegistered();
    }
    CoUninitialize();
    return found;
}

struct DesktopWait {
    int seconds = 0;
    std::atomic<bool> found{false};
};

DWORD WINAPI DesktopWaitThread(void* parameter)
{
    const std::unique_ptr<std::shared_ptr<DesktopWait>> wait(static_cast<std::shared_ptr<DesktopWait>*>(parameter));
    (*wait)->found = PollForDesktopShell((*wait)->seconds);
    return 0;
}

// A call into the shell's COM server can block for good: under Wine in a prefix
// whose first start is not over, the ShellWindows request was seen to hang for
// minutes. The poll runs on a thread of its own, and the step ends at its
// deadline either way; a thread that still waits is left behind (it shares
// nothing but its own state).
bool WaitForDesktopShell(int seconds, bool& answered)
{
    const auto wait = std::make_shared<DesktopWait>();
    wait->seconds = seconds;
    auto* parameter = new std::shared_ptr<DesktopWait>(wait);
    const UniqueKernelHandle thread(CreateThread(nullptr, 0, DesktopWaitThread, parameter, 0, nullptr));
    if (!thread) {
        delete parameter;
        answered = true;
        return false;
    }
    answered = WaitForSingleObject(thread.get(), static_cast<DWORD>(seconds + 5) * 1000) == WAIT_OBJECT_0;
    return answered && wait->found;
}

struct Options {
    bool list = false;
    std::vector<std::wstring> only;
    std::wstring junit;
    std::wstring dll;
    std::wstring kit;
    std::wstring work;
    // Why no window can be made here, when none can: the setup host's custom
    // action steps are skipped with it.
    std::wstring noWindow;
};

struct Outcome {
    std::wstring name;
    enum class Result { Passed, Failed, Skipped } result = Result::Passed;
    ULONGLONG milliseconds = 0;
    std::wstring step;  // the failed step, as "step K (kind args)"
    std::wstring check;
    std::wstring expected;
    std::wstring seen;
    std::wstring log;
    std::vector<std::wstring> skips;
    bool journalKept = false;  // something could not be put back
};

struct KitScenario {
    std::wstring file;
    Scenario scenario;
};

class ScenarioRun {
public:
    ScenarioRun(const Options& options, const KitScenario& kit, Engine engine)
        : options_(options), scenario_(kit.scenario), engine_(engine)
    {
    }

    Outcome Run()
    {
        outcome_.name = scenario_.name;
        const ULONGLONG start = GetTickCount64();
        work_ = options_.work + L"\\" + scenario_.name;
        vars_ = {
            {L"Kit", options_.kit},
            {L"Work", work_},
            {L"Fixtures", options_.kit + L"\\fixtures"},
            {L"Packages", work_ + L"\\packages"},
            {L"Host", work_ + L"\\host"},
            {L"ProgramFiles", ProgramFiles()},
            {L"Windows", WindowsFolder()},
            {L"System", SystemFolder()},
        };
        if (Prepare())
            RunSteps();
        Restore();
        outcome_.milliseconds = GetTickCount64() - start;
        return outcome_;
    }

private:
    static std::wstring ProgramFiles()
    {
        const std::wstring native = Environment(L"ProgramW6432");
        return native.empty() ? Environment(L"ProgramFiles") : native;
    }
    static std::wstring ShortPath(const std::wstring& path)
    {
        wchar_t shortPath[MAX_PATH] = {};
        const DWORD length = GetShortPathNameW(path.c_str(), shortPath, MAX_PATH);
        return length > 0 && length < MAX_PATH ? std::wstring(shortPath, length) : path;
    }
    static std::wstring WindowsFolder()
    {
        wchar_t path[MAX_PATH] = {};
        const UINT length = GetWindowsDirectoryW(path, MAX_PATH);
        return std::wstring(path, length < MAX_PATH ? length : 0);
    }
    static std::wstring SystemFolder()
    {
        wchar_t path[MAX_PATH] = {};
        const UINT length = GetSystemDirectoryW(path, MAX_PATH);
        return std::wstring(path, length < MAX_PATH ? length : 0);
    }

    bool Fail(const std::wstring& step, const std::wstring& check, const std::wstring& expected,
              const std::wstring& seen)
    {
        outcome_.result = Outcome::Result::Failed;
        outcome_.step = step;
        outcome_.check = check;
        outcome_.expected = expected;
        outcome_.seen = seen;
        outcome_.log = log_;
        return false;
    }

    bool Expand(const std::wstring& text, std::wstring& out, const std::wstring& where)
    {
        if (keltinst::core::ExpandScenarioText(text, vars_, out))
            return true;
        return Fail(where, L"expand " + text, L"known ${...} names", L"an unknown name or an over-long text");
    }

    bool ExpandAll(const std::vector<std::wstring>& texts, std::vector<std::wstring>& out, const std::wstring& where)
    {
        out.clear();
        for (const std::wstring& text : texts) {
            std::wstring expanded;
            if (!Expand(text, expanded, where))
                return false;
            out.push_back(std::move(expanded));
        }
        return true;
    }

    bool Prepare()
    {
        const std::wstring where = L"set-up";
        DeleteTree(work_);
        // recorded\ is where the kit's URL recorder writes the address it was given.
        if (!CreateFolders(work_ + L"\\packages") || !CreateFolders(work_ + L"\\host") ||
            !CreateFolders(work_ + L"\\recorded"))
            return Fail(where, L"work folder", work_, L"cannot be made (" + std::to_wstring(GetLastError()) + L")");
        // The same folders by their short names, where the volume has them: for
        // a command line that must stay short wherever the kit is unpacked.
        vars_.push_back({L"ShortFixtures", ShortPath(options_.kit + L"\\fixtures")});
        vars_.push_back({L"ShortWork", ShortPath(work_)});
        for (const std::wstring& package : scenario_.packages) {
            PackageInfo info;
            std::wstring problem;
            if (!PreparePackage(options_.kit + L"\\packages\\" + package, work_ + L"\\packages\\" + package,
                                options_.dll, info, problem))
                return Fail(where, L"package " + package, L"a copy with the module under test", problem);
            SavedItem product;
            product.kind = SavedItem::Kind::Product;
            product.path = info.productCode;
            saved_.push_back(product);
            // ${Md5:FILE.msi}: the copy's digest, as the installation hash gives it.
            std::wstring digest;
            DWORD error = 0;
            if (!FileMd5Text(work_ + L"\\packages\\" + package, digest, error))
                return Fail(where, L"package " + package, L"its MD5", L"error " + std::to_wstring(error));
            vars_.push_back({L"Md5:" + package, digest});
        }
        for (const keltinst::core::ScenarioTouch& touch : scenario_.touches) {
            std::wstring path;
            if (!Expand(touch.path, path, where))
                return false;
            switch (touch.kind) {
            case TouchKind::Key:
                saved_.push_back(SaveKey(touch.view, path));
                break;
            case TouchKind::Value:
                saved_.push_back(SaveValue(touch.view, path, touch.name));
                break;
            case TouchKind::Service: {
                SavedItem item;
                item.kind = SavedItem::Kind::Service;
                item.path = path;
                saved_.push_back(item);
                break;
            }
            case TouchKind::Folder: {
                SavedItem item;
                item.kind = SavedItem::Kind::Folder;
                item.path = path;
                item.present = PathExists(path);
                saved_.push_back(item);
                break;
            }
            case TouchKind::Device: {
                SavedItem item;
                item.kind = SavedItem::Kind::Device;
                item.path = path;
                saved_.push_back(item);
                break;
            }
            }
        }
        // The journal is on disk before anything changes: a run that is ended
        // from outside is cleaned up by the next one.
        if (!WriteJournal(options_.work + L"\\journal.txt", saved_))
            return Fail(where, L"journal", options_.work + L"\\journal.txt", L"cannot be written");
        journalWritten_ = true;
        // Left from an earlier run that could not clean up: the kit's own
        // products and services go before the first step.
        std::vector<std::wstring> problems;
        std::vector<SavedItem> leftovers;
        for (const SavedItem& item : saved_) {
            if (item.kind == SavedItem::Kind::Product || item.kind == SavedItem::Kind::Service ||
                item.kind == SavedItem::Kind::Device)
                leftovers.push_back(item);
        }
        if (!RestoreItems(leftovers, work_, problems))
            return Fail(where, L"nothing of the kit installed", L"none", Join(problems, L"; "));
        if (!CopyFileW((options_.kit + L"\\kelthost.exe").c_str(), (work_ + L"\\host\\kelthost.exe").c_str(), FALSE) ||
            !CopyFileW(options_.dll.c_str(), (work_ + L"\\host\\keltinst.dll").c_str(), FALSE))
            return Fail(where, L"setup host", L"kelthost.exe and the module in " + work_ + L"\\host",
                        L"cannot be copied (" + std::to_wstring(GetLastError()) + L")");
        return true;
    }

    void RunSteps()
    {
        const std::size_t count = scenario_.steps.size();
        for (std::size_t index = 0; index < count; ++index) {
            const ScenarioStep& step = scenario_.steps[index];
            const std::wstring title = L"step " + std::to_wstring(index + 1) + L" (" + step.kind +
                                       (step.args.empty() ? L"" : L" " + Join(step.args)) + L")";
            if (step.onlyOn != Engine::Any && step.onlyOn != engine_)
                continue;
            if (step.skipOn == engine_) {
                outcome_.skips.push_back(title + L": " + step.skipFact);
                Print(L"  " + scenario_.name + L": " + title + L" skipped under " + EngineName(engine_) + L": " +
                      step.skipFact);
                continue;
            }
            if (!options_.noWindow.empty() && step.kind == L"host" && CallsCustomAction(step.args)) {
                outcome_.skips.push_back(title + L": " + options_.noWindow);
                Print(L"  " + scenario_.name + L": " + title + L" skipped: " + options_.noWindow);
                continue;
            }
            Print(L"  " + scenario_.name + L": " + std::to_wstring(index + 1) + L"/" + std::to_wstring(count) + L" " +
                  step.kind + (step.args.empty() ? L"" : L" " + step.args[0]));
            log_ = work_ + L"\\step" + std::to_wstring(index + 1) + L".log";
            logText_.clear();
            logRead_ = false;
            if (!RunStep(step, title))
                return;
            for (const ScenarioCheck& check : step.checks) {
                if (check.engine != Engine::Any && check.engine != engine_)
                    continue;
                if (!RunCheck(check, title))
                    return;
            }
        }
        if (outcome_.result == Outcome::Result::Passed && !outcome_.skips.empty())
            outcome_.result = Outcome::Result::Skipped;
    }

    // kelthost calls an export whose name ends in "Func" as a host entry point
    // and any other as a custom action, whose property requests its window
    // answers: the step's command line read as kelthost reads it.
    static bool CallsCustomAction(const std::vector<std::wstring>& args)
    {
        std::vector<const wchar_t*> argv;
        for (const std::wstring& arg : args)
            argv.push_back(arg.c_str());
        kelthost::HostOptions host;
        std::wstring error;
        return kelthost::ParseHostOptions(static_cast<int>(argv.size()), argv.data(), host, error) &&
               !kelthost::IsHostEntryPoint(host.exportName);
    }

    bool InstallerStep(const ScenarioStep& step, const std::wstring& title)
    {
        std::wstring commandLine;
        for (std::size_t i = 1; i < step.args.size(); ++i) {
            std::wstring assignment;
            if (!Expand(step.args[i], assignment, title))
                return false;
            const std::size_t equals = assignment.find(L'=');
            std::wstring value = assignment.substr(equals + 1);
            std::wstring quoted;
            for (wchar_t c : value)
                quoted += c == L'"' ? std::wstring(L"\"\"") : std::wstring(1, c);
            commandLine += assignment.substr(0, equals) + L"=\"" + quoted + L"\" ";
        }
        if (step.kind == L"repair")
            commandLine += L"REINSTALL=ALL REINSTALLMODE=amus";
        else if (step.kind == L"remove")
            commandLine += L"REMOVE=ALL";
        exitCode_ = RunInstaller(work_ + L"\\packages\\" + step.args[0], commandLine, log_);
        return true;
    }

    bool HostStep(const ScenarioStep& step, const std::wstring& title)
    {
        const std::wstring host = work_ + L"\\host\\kelthost.exe";
        std::wstring commandLine = QuoteArgument(host);
        for (const std::wstring& arg : step.args) {
            std::wstring expanded;
            if (!Expand(arg, expanded, title))
                return false;
            commandLine += L" " + QuoteArgument(expanded);
        }
        DeleteFileW((work_ + L"\\host\\kelthost.log").c_str());
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process = {};
        if (!CreateProcessW(host.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                            (work_ + L"\\host").c_str(), &startup, &process))
            return Fail(title, L"start kelthost.exe", L"started", L"error " + std::to_wstring(GetLastError()));
        UniqueKernelHandle processHandle(process.hProcess);
        UniqueKernelHandle thread(process.hThread);
        if (WaitForSingleObject(processHandle.get(), kHostTimeoutMs) != WAIT_OBJECT_0) {
            TerminateProcess(processHandle.get(), 1);
            return Fail(title, L"kelthost.exe", L"ends within 120 s", L"still running: ended");
        }
        DWORD code = 0;
        GetExitCodeProcess(processHandle.get(), &code);
        exitCode_ = code;
        log_ = work_ + L"\\host\\kelthost.log";
        return true;
    }

    bool RunStep(const ScenarioStep& step, const std::wstring& title)
    {
        std::vector<std::wstring> a;
        if (!ExpandAll(step.args, a, title))
            return false;
        const std::wstring& kind = step.kind;
        if (kind == L"install" || kind == L"repair" || kind == L"upgrade" || kind == L"remove")
            return InstallerStep(step, title);
        if (kind == L"host")
            return HostStep(step, title);
        if (kind == L"set-reg") {
            RegistryData data;
            if (!ValueFromText(a[3], a[4], data))
                return Fail(title, L"value", a[3] + L" data", a[4]);
            const DWORD rc = WriteValue(a[0], a[1], a[2], data);
            return rc == ERROR_SUCCESS || Fail(title, L"write", L"0", std::to_wstring(rc));
        }
        if (kind == L"del-reg") {
            const DWORD rc = DeleteValue(a[0], a[1], a[2]);
            return rc == ERROR_SUCCESS || Fail(title, L"delete", L"0", std::to_wstring(rc));
        }
        if (kind == L"del-key") {
            const DWORD rc = DeleteKeyTree(a[0], a[1]);
            return rc == ERROR_SUCCESS || Fail(title, L"delete", L"0", std::to_wstring(rc));
        }
        if (kind == L"start-service") {
            const DWORD rc = StartServiceByName(a[0]);
            if (rc != ERROR_SUCCESS && rc != ERROR_SERVICE_ALREADY_RUNNING)
                return Fail(title, L"start", L"0", std::to_wstring(rc));
            const ServiceState state = WaitServiceState(a[0], ServiceState::Running, 30);
            return state == ServiceState::Running || Fail(title, L"state", L"running", ServiceStateName(state));
        }
        if (kind == L"device-add") {
            const DWORD rc = AddKitDevice(a[0]);
            return rc == ERROR_SUCCESS || Fail(title, L"add a device of the kit's class", L"0", std::to_wstring(rc));
        }
        if (kind == L"stop-service") {
            const DWORD rc = StopServiceByName(a[0]);
            if (rc != ERROR_SUCCESS && rc != ERROR_SERVICE_NOT_ACTIVE)
                return Fail(title, L"stop", L"0", std::to_wstring(rc));
            const ServiceState state = WaitServiceState(a[0], ServiceState::Stopped, 30);
            return state == ServiceState::Stopped || Fail(title, L"state", L"stopped", ServiceStateName(state));
        }
        if (kind == L"write-file") {
            const std::size_t slash = a[0].find_last_of(L'\\');
            if (slash != std::wstring::npos)
                CreateFolders(a[0].substr(0, slash));
            return WriteUtf8File(a[0], a[1]) || Fail(title, L"write", a[0], L"cannot be written");
        }
        if (kind == L"delete-file") {
            return DeleteTree(a[0]) || Fail(title, L"delete", a[0], L"cannot be deleted");
        }
        if (kind == L"http-server")
            return StartHttpServer(a[0], title);
        if (kind == L"http-server-stop") {
            StopHttpServer();
            return true;
        }
        if (kind == L"wait-desktop") {
            bool answered = true;
            return WaitForDesktopShell(60, answered) ||
                   Fail(title, L"the shell's desktop window", L"registered within 60 s",
                        answered ? L"not registered" : L"no answer from the shell within 65 s");
        }
        if (kind == L"wait") {
            Sleep(static_cast<DWORD>(std::stoul(a[0])) * 1000);
            return true;
        }
        return Fail(title, L"step", L"a known step", kind);
    }

    // The loopback server of the kit's fixtures, answering STATUS on a port of
    // its choosing (${ServerPort}); it records the requests it receives in
    // ${Work}\requests.txt and ends when its port file is deleted.
    bool StartHttpServer(const std::wstring& status, const std::wstring& title)
    {
        StopHttpServer();
        const std::wstring portFile = work_ + L"\\port.txt";
        DeleteFileW(portFile.c_str());
        const std::wstring server = options_.kit + L"\\fixtures\\loopback_http_server.exe";
        std::wstring commandLine = QuoteArgument(server) + L" " + status + L" " + QuoteArgument(portFile) + L" " +
                                   QuoteArgument(work_ + L"\\requests.txt") + L" 120";
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process = {};
        if (!CreateProcessW(server.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                            nullptr, &startup, &process))
            return Fail(title, L"start the loopback server", L"started", L"error " + std::to_wstring(GetLastError()));
        server_ = UniqueKernelHandle(process.hProcess);
        CloseHandle(process.hThread);
        std::wstring port;
        for (int i = 0; i < 100; ++i) {
            if (ReadTextFile(portFile, port) && !port.empty())
                break;
            Sleep(100);
        }
        while (!port.empty() && (port.back() == L'\n' || port.back() == L'\r'))
            port.pop_back();
        if (port.empty() || port == L"0")
            return Fail(title, L"loopback server", L"a port within 10 s", L"none");
        vars_.erase(std::remove_if(vars_.begin(), vars_.end(),
                                   [](const ScenarioVariable& v) { return v.name == L"ServerPort"; }),
                    vars_.end());
        vars_.push_back({L"ServerPort", port});
        return true;
    }

    void StopHttpServer()
    {
        if (!server_)
            return;
        DeleteFileW((work_ + L"\\port.txt").c_str());
        if (WaitForSingleObject(server_.get(), 10000) != WAIT_OBJECT_0)
            TerminateProcess(server_.get(), 1);
        server_.reset();
    }

    const std::wstring& LogText()
    {
        if (!logRead_) {
            logRead_ = true;
            if (!ReadTextFile(log_, logText_))
                logText_.clear();
        }
        return logText_;
    }

    bool RunCheck(const ScenarioCheck& check, const std::wstring& title)
    {
        std::vector<std::wstring> a;
        std::vector<std::wstring> lines;
        if (!ExpandAll(check.args, a, title) || !ExpandAll(check.lines, lines, title))
            return false;
        const std::wstring what = check.kind + (a.empty() ? L"" : L" " + Join(a)) + L" (" +
                                  (check.file.empty() ? L"" : check.file + L" ") + L"line " +
                                  std::to_wstring(check.line) + L")";
        const std::wstring& kind = check.kind;
        if (kind == L"exit") {
            const std::wstring seen = std::to_wstring(exitCode_);
            return std::find(a.begin(), a.end(), seen) != a.end() || Fail(title, what, Join(a, L" or "), seen);
        }
        if (kind == L"property") {
            // The engine logs no property that is empty.
            std::wstring value;
            const bool logged = keltinst::core::LastLoggedProperty(LogText(), a[0], value);
            return value == a[1] || Fail(title, what, a[1], logged ? value : L"(empty: not logged)");
        }
        if (kind == L"property-code") {
            std::wstring value;
            const bool logged = keltinst::core::LastLoggedProperty(LogText(), a[0], value);
            const std::vector<std::wstring> codes = RegisteredProductCodes(a[1]);
            if (codes.size() != 1)
                return Fail(title, what, L"one product " + a[1] + L" registered",
                            std::to_wstring(codes.size()) + L" registered");
            return value == codes[0] || Fail(title, what, codes[0], logged ? value : L"(empty: not logged)");
        }
        if (kind == L"action" || kind == L"last-action") {
            const std::vector<std::wstring> started = keltinst::core::InstallerActionsStarted(LogText());
            if (kind == L"last-action")
                return (!started.empty() && started.back() == a[0]) ||
                       Fail(title, what, a[0], started.empty() ? L"(no action started)" : started.back());
            const bool ran = std::find(started.begin(), started.end(), a[0]) != started.end();
            const std::wstring seen = ran ? L"started" : L"not-started";
            return seen == a[1] || Fail(title, what, a[1], seen);
        }
        if (kind == L"reg") {
            RegistryData data;
            if (!ReadValue(a[0], a[1], a[2], data))
                return Fail(title, what, a[3], L"unreadable");
            std::wstring expected = L"absent";
            if (a[3] != L"absent") {
                RegistryData want;
                if (!ValueFromText(a[3], a[4], want))
                    return Fail(title, what, L"a value of its type", a[4]);
                expected = ValueToText(want);
            }
            const std::wstring seen = ValueToText(data);
            return seen == expected || Fail(title, what, expected, seen);
        }
        if (kind == L"key") {
            const std::wstring seen = KeyExists(a[0], a[1]) ? L"present" : L"absent";
            return seen == a[2] || Fail(title, what, a[2], seen);
        }
        if (kind == L"values" || kind == L"files") {
            // Exactly these names, in any order and letter case; none listed:
            // nothing there (or no key, no folder at all).
            const std::size_t first = kind == L"values" ? 2 : 1;
            std::vector<std::wstring> want(a.begin() + static_cast<std::ptrdiff_t>(first), a.end());
            std::vector<std::wstring> have;
            const bool read = kind == L"values" ? ValueNames(a[0], a[1], have) : FilesBelow(a[0], have);
            if (!read)
                return Fail(title, what, Listed(want), L"cannot be read to its end");
            std::vector<std::wstring> wantFolded = Folded(want);
            std::sort(wantFolded.begin(), wantFolded.end());
            std::vector<std::wstring> haveFolded = Folded(have);
            std::sort(haveFolded.begin(), haveFolded.end());
            return wantFolded == haveFolded || Fail(title, what, Listed(want), Listed(have));
        }
        if (kind == L"file") {
            const std::wstring seen = PathExists(a[0]) ? L"present" : L"absent";
            return seen == a[1] || Fail(title, what, a[1], seen);
        }
        if (kind == L"service") {
            const ServiceState wanted = a[1] == L"absent"    ? ServiceState::Absent
                                        : a[1] == L"stopped" ? ServiceState::Stopped
                                                             : ServiceState::Running;
            // A start, and a deletion that waits for the service's process, take a while.
            const ServiceState state = WaitServiceState(a[0], wanted, 15);
            return state == wanted || Fail(title, what, a[1], ServiceStateName(state));
        }
        if (kind == L"device") {
            const std::wstring seen = DevicePresent(a[0]) ? L"present" : L"absent";
            return seen == a[1] || Fail(title, what, a[1], seen);
        }
        if (kind == L"products") {
            std::vector<std::wstring> versions(a.begin() + 1, a.end());
            std::sort(versions.begin(), versions.end());
            const std::wstring expected = versions.empty() ? L"none" : Join(versions);
            const std::wstring seen = RegisteredVersions(a[0]);
            return seen == expected || Fail(title, what, expected, seen);
        }
        if (kind == L"text") {
            // The file's lines joined by one blank, without the line ends' CRs
            // and the blanks at the end.
            std::wstring raw;
            std::wstring text;
            if (!ReadTextFile(a[0], raw))
                raw = L"(no such file)";
            for (wchar_t c : raw) {
                if (c != L'\r')
                    text.push_back(c == L'\n' ? L' ' : c);
            }
            while (!text.empty() && text.back() == L' ')
                text.pop_back();
            return text == a[1] || Fail(title, what, a[1], text);
        }
        if (kind == L"recorded") {
            std::wstring text;
            for (int i = 0; i < 100 && !ReadTextFile(work_ + L"\\recorded\\url.txt", text); ++i)
                Sleep(100);
            if (!ReadTextFile(work_ + L"\\recorded\\url.txt", text))
                text = L"(nothing recorded)";
            while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r'))
                text.pop_back();
            return text == a[0] || Fail(title, what, a[0], text);
        }
        const std::vector<std::wstring> have = kind == L"log-of" ? keltinst::core::InstallerActionBlock(LogText(), a[0])
                                               : kind == L"host-log" ? HostLogLines()
                                                                     : keltinst::core::InstallerActionLines(LogText());
        if (kind == L"line-like") {
            const bool found = std::any_of(have.begin(), have.end(), [&](const std::wstring& line) {
                return keltinst::core::LogLineLike(line, a[0]);
            });
            return found || Fail(title, what, L"a line like " + a[0], L"none among " + std::to_wstring(have.size()));
        }
        if (kind == L"no-line") {
            const auto found = std::find_if(have.begin(), have.end(), [&](const std::wstring& line) {
                return line.find(a[0]) != std::wstring::npos;
            });
            return found == have.end() || Fail(title, what, L"no line with " + a[0], *found);
        }
        if (kind == L"log" || kind == L"host-log") {
            return keltinst::core::FindLogBlock(have, lines) >= 0 ||
                   Fail(title, what, Join(lines, L" | "), Nearest(have, lines));
        }
        if (kind == L"log-of") {
            bool same = have.size() == lines.size();
            for (std::size_t i = 0; same && i < lines.size(); ++i)
                same = keltinst::core::LogLineMatches(have[i], lines[i]);
            return same || Fail(title, what, Join(lines, L" | "), Join(have, L" | "));
        }
        return Fail(title, what, L"a known check", kind);
    }

    static std::wstring Listed(const std::vector<std::wstring>& names)
    {
        return names.empty() ? L"(none)" : Join(names, L" | ");
    }

    // Names as the file system and the registry compare them: without regard to case.
    static std::vector<std::wstring> Folded(const std::vector<std::wstring>& names)
    {
        std::vector<std::wstring> folded;
        for (std::wstring name : names) {
            if (!name.empty())
                CharUpperBuffW(name.data(), static_cast<DWORD>(name.size()));
            folded.push_back(std::move(name));
        }
        return folded;
    }

    // The messages of the module's own log file beside the host: each line
    // without the time, thread and source tag before its message
    // ("[time] [thread].\\Tag(line) message").
    std::vector<std::wstring> HostLogLines()
    {
        std::vector<std::wstring> lines;
        const std::wstring& text = LogText();
        std::size_t start = 0;
        while (start < text.size()) {
            const std::size_t end = text.find(L'\n', start);
            std::wstring line = text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
            start = end == std::wstring::npos ? text.size() : end + 1;
            if (!line.empty() && line.back() == L'\r')
                line.pop_back();
            const std::size_t tag = line.find(L".\\");
            const std::size_t close = tag == std::wstring::npos ? tag : line.find(L") ", tag);
            lines.push_back(close == std::wstring::npos ? line : line.substr(close + 2));
        }
        return lines;
    }

    // What the log holds where the block's first line is, or its last lines:
    // what a reader of the report needs to see the difference.
    static std::wstring Nearest(const std::vector<std::wstring>& have, const std::vector<std::wstring>& want)
    {
        if (have.empty())
            return L"(no lines in the log)";
        std::size_t at = have.size() > want.size() ? have.size() - want.size() : 0;
        for (std::size_t i = 0; i < have.size() && !want.empty(); ++i) {
            if (keltinst::core::LogLineMatches(have[i], want[0])) {
                at = i;
                break;
            }
        }
        std::vector<std::wstring> shown(have.begin() + static_cast<std::ptrdiff_t>(at),
                                        have.begin() + static_cast<std::ptrdiff_t>(
                                                           std::min(have.size(), at + std::max<std::size_t>(want.size(), 1))));
        return Join(shown, L" | ");
    }

    void Restore()
    {
        StopHttpServer();
        if (!journalWritten_)
            return;
        std::vector<std::wstring> problems;
        RestoreItems(saved_, work_, problems);
        if (!problems.empty()) {
            // The journal stays for the next run, and no other scenario may
            // write over it.
            outcome_.journalKept = true;
            if (outcome_.result != Outcome::Result::Failed)
                Fail(L"clean-up", L"the machine as before the scenario", L"everything put back", Join(problems, L"; "));
            else
                outcome_.seen += L"; and the clean-up: " + Join(problems, L"; ");
            return;
        }
        DeleteFileW((options_.work + L"\\journal.txt").c_str());
    }

    const Options& options_;
    const Scenario& scenario_;
    Engine engine_;
    Outcome outcome_;
    std::wstring work_;
    std::vector<ScenarioVariable> vars_;
    std::vector<SavedItem> saved_;
    bool journalWritten_ = false;
    std::wstring log_;
    std::wstring logText_;
    bool logRead_ = false;
    unsigned exitCode_ = 0;
    UniqueKernelHandle server_;
};

int Usage(const std::wstring& problem)
{
    Print(L"keltconform: " + problem, true);
    Print(L"usage: keltconform [--kit DIR] [--work DIR] [--dll PATH] [--junit FILE] [--only NAME...] [--list]", true);
    return kExitSetup;
}

int SetupError(const std::wstring& problem)
{
    Print(L"keltconform: " + problem, true);
    return kExitSetup;
}

bool LoadScenarios(const std::wstring& kit, std::vector<KitScenario>& scenarios, std::wstring& problem)
{
    WIN32_FIND_DATAW found = {};
    UniqueFind find(FindFirstFileW((kit + L"\\scenarios\\*.scn").c_str(), &found));
    if (!find) {
        problem = L"no scenarios in " + kit + L"\\scenarios";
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
            problem = path + L": cannot be read";
            return false;
        }
        KitScenario entry;
        entry.file = path;
        keltinst::core::ScenarioError error;
        // Included files of check groups lie beside the scenarios.
        const auto readInclude = [&kit](const std::wstring& name, std::wstring& included) {
            return ReadTextFile(kit + L"\\scenarios\\" + name, included, keltinst::core::kScenarioMaxBytes * 4);
        };
        if (!keltinst::core::ParseScenario(text, entry.scenario, error, readInclude)) {
            problem = error.file.empty() ? path + L":" + std::to_wstring(error.line) + L": " + error.message
                                         : kit + L"\\scenarios\\" + error.file + L":" + std::to_wstring(error.line) +
                                               L": " + error.message + L" (included by " + path + L")";
            return false;
        }
        for (const KitScenario& other : scenarios) {
            if (other.scenario.name == entry.scenario.name) {
                problem = path + L": a second scenario called " + entry.scenario.name;
                return false;
            }
        }
        for (const std::wstring& package : entry.scenario.packages) {
            if (!PathExists(kit + L"\\packages\\" + package)) {
                problem = path + L": the kit has no packages\\" + package;
                return false;
            }
        }
        scenarios.push_back(std::move(entry));
    }
    return true;
}

void List(const std::vector<KitScenario>& scenarios)
{
    for (const KitScenario& entry : scenarios) {
        const Scenario& s = entry.scenario;
        Print(s.name + L"  " + s.about);
        Print(L"    packages: " + Join(s.packages) + L" (their products are removed afterwards)");
        for (const keltinst::core::ScenarioTouch& touch : s.touches) {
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
        for (const ScenarioStep& step : s.steps)
            steps.push_back(step.kind);
        Print(L"    steps: " + Join(steps, L", "));
    }
}

bool WriteJUnit(const std::wstring& path, const std::vector<Outcome>& outcomes, ULONGLONG milliseconds)
{
    std::size_t failures = 0;
    std::size_t skipped = 0;
    for (const Outcome& o : outcomes) {
        failures += o.result == Outcome::Result::Failed;
        skipped += o.result == Outcome::Result::Skipped;
    }
    std::wstring xml = L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    xml += L"<testsuite name=\"keltconform\" tests=\"" + std::to_wstring(outcomes.size()) + L"\" failures=\"" +
           std::to_wstring(failures) + L"\" errors=\"0\" skipped=\"" + std::to_wstring(skipped) + L"\" time=\"" +
           Seconds(milliseconds) + L"\">\n";
    for (const Outcome& o : outcomes) {
        xml += L"  <testcase classname=\"keltconform\" name=\"" + XmlEscape(o.name) + L"\" time=\"" +
               Seconds(o.milliseconds) + L"\"";
        if (o.result == Outcome::Result::Failed) {
            xml += L">\n    <failure message=\"" + XmlEscape(o.step + L": " + o.check) + L"\">" +
                   XmlEscape(L"step: " + o.step + L"\ncheck: " + o.check + L"\nexpected: " + o.expected +
                             L"\nseen: " + o.seen + L"\nlog: " + o.log) +
                   L"</failure>\n  </testcase>\n";
        } else if (o.result == Outcome::Result::Skipped) {
            xml += L">\n    <skipped message=\"" + XmlEscape(Join(o.skips, L"; ")) + L"\"/>\n  </testcase>\n";
        } else {
            xml += L"/>\n";
        }
    }
    xml += L"</testsuite>\n";
    return WriteUtf8File(path, xml);
}

int Main(int argc, wchar_t** argv)
{
    Options options;
    bool inOnly = false;
    for (int i = 1; i < argc; ++i) {
        const std::wstring argument = argv[i];
        auto value = [&](std::wstring& target) {
            if (i + 1 >= argc)
                return false;
            target = argv[++i];
            return true;
        };
        if (argument == L"--list") {
            options.list = true;
            inOnly = false;
        } else if (argument == L"--only") {
            inOnly = true;
        } else if (argument == L"--junit" || argument == L"--dll" || argument == L"--kit" || argument == L"--work") {
            inOnly = false;
            std::wstring& target = argument == L"--junit" ? options.junit
                                   : argument == L"--dll" ? options.dll
                                   : argument == L"--kit" ? options.kit
                                                          : options.work;
            if (!value(target) || target.empty())
                return Usage(argument + L" needs a value");
        } else if (argument == L"-h" || argument == L"--help" || argument == L"/?") {
            Usage(L"the conformance kit's scenarios");
            return 0;
        } else if (!argument.empty() && argument[0] == L'-') {
            return Usage(L"unknown option " + argument);
        } else if (inOnly) {
            options.only.push_back(argument);
        } else {
            return Usage(L"unexpected argument " + argument);
        }
    }
    if (inOnly && options.only.empty())
        return Usage(L"--only needs at least one scenario name");

    options.kit = FullPath(options.kit.empty() ? ModuleFolder() : options.kit);
    if (!PathExists(options.kit))
        return SetupError(L"the kit folder " + options.kit + L" does not exist");
    std::vector<KitScenario> scenarios;
    std::wstring problem;
    if (!LoadScenarios(options.kit, scenarios, problem))
        return SetupError(L"kit incomplete: " + problem);
    for (const std::wstring& name : options.only) {
        const bool known = std::any_of(scenarios.begin(), scenarios.end(),
                                       [&](const KitScenario& s) { return s.scenario.name == name; });
        if (!known)
            return SetupError(L"no scenario called " + name + L" (--list shows them)");
    }
    if (options.list) {
        List(scenarios);
        return 0;
    }

    options.dll = FullPath(options.dll.empty() ? options.kit + L"\\keltinst.dll" : options.dll);
    if (!PathExists(options.dll))
        return SetupError(L"the module " + options.dll + L" does not exist");
    if (!PathExists(options.kit + L"\\kelthost.exe"))
        return SetupError(L"kit incomplete: no kelthost.exe in " + options.kit);
    options.work = FullPath(options.work.empty() ? options.kit + L"\\work" : options.work);
    if (!options.junit.empty())
        options.junit = FullPath(options.junit);
    if (!IsElevated())
        return SetupError(L"run it from an elevated prompt: the scenarios install per-machine packages");
    DWORD windowError = 0;
    if (!CanMakeWindows(windowError)) {
        options.noWindow = L"no window can be made here" +
                           (windowError != 0 ? L" (error " + std::to_wstring(windowError) + L")" : std::wstring()) +
                           L", and kelthost answers a custom action's property requests through one";
        Print(L"keltconform: " + options.noWindow + L": the setup host's custom action steps are skipped (under Wine "
              L"without a display, the null graphics driver gives windows: reg add HKCU\\Software\\Wine\\Drivers "
              L"/v Graphics /d null /f, then wineserver -k)");
    }
    if (!CreateFolders(options.work))
        return SetupError(L"the work folder " + options.work + L" cannot be made");

    const Engine engine = RunningEngine();
    Print(L"keltconform: " + std::wstring(EngineName(engine)) + L", module " + options.dll);

    // What an interrupted run left: put back before anything else happens.
    const std::wstring journal = options.work + L"\\journal.txt";
    if (PathExists(journal)) {
        Print(L"keltconform: an earlier run was interrupted: putting back what it changed");
        std::vector<SavedItem> items;
        if (!ReadJournal(journal, items))
            return SetupError(L"the journal " + journal + L" cannot be read: the machine may hold changes of the kit");
        std::vector<std::wstring> problems;
        if (!RestoreItems(items, options.work, problems))
            return SetupError(L"could not put back what an interrupted run changed: " + Join(problems, L"; "));
        DeleteFileW(journal.c_str());
        Print(L"keltconform: put back");
    }

    const ULONGLONG start = GetTickCount64();
    std::vector<Outcome> outcomes;
    for (const KitScenario& entry : scenarios) {
        if (!options.only.empty() &&
            std::find(options.only.begin(), options.only.end(), entry.scenario.name) == options.only.end())
            continue;
        const Outcome outcome = ScenarioRun(options, entry, engine).Run();
        const std::wstring time = L" (" + Seconds(outcome.milliseconds) + L" s)";
        switch (outcome.result) {
        case Outcome::Result::Passed:
            Print(L"PASS  " + outcome.name + time);
            break;
        case Outcome::Result::Skipped:
            Print(L"SKIP  " + outcome.name + time + L": " + Join(outcome.skips, L"; "));
            break;
        case Outcome::Result::Failed:
            Print(L"FAIL  " + outcome.name + time + L": " + outcome.step + L": " + outcome.check);
            Print(L"      expected: " + outcome.expected);
            Print(L"      seen:     " + outcome.seen);
            Print(L"      log:      " + outcome.log);
            break;
        }
        outcomes.push_back(outcome);
        if (outcome.journalKept) {
            Print(L"keltconform: stopped: what " + outcome.name + L" changed could not all be put back; " + journal +
                      L" keeps it for the next run",
                  true);
            break;
        }
    }
    const ULONGLONG total = GetTickCount64() - start;
    std::size_t failed = 0;
    std::size_t skipped = 0;
    for (const Outcome& o : outcomes) {
        failed += o.result == Outcome::Result::Failed;
        skipped += o.result == Outcome::Result::Skipped;
    }
    Print(std::to_wstring(outcomes.size()) + L" scenarios: " + std::to_wstring(outcomes.size() - failed - skipped) +
          L" passed, " + std::to_wstring(failed) + L" failed, " + std::to_wstring(skipped) + L" skipped (" +
          Seconds(total) + L" s)");
    if (!options.junit.empty() && !WriteJUnit(options.junit, outcomes, total))
        return SetupError(L"the report " + options.junit + L" cannot be written");
    return failed == 0 ? 0 : kExitFailed;
}

}  // namespace

}  // namespace keltconform

int wmain(int argc, wchar_t** argv)
{
    try {
        return keltconform::Main(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "keltconform: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "keltconform: unexpected failure\n");
    }
    return 2;
}
