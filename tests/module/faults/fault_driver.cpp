/*
 * Runs an export of keltinst.dll without a failure, then once for each failable call in the row's
 * shard with that call failed, and judges the lines, result, open resources and effect of each
 * run. RunOnce does one run: it sets the scene, arms the watchdog, records the calls and returns a
 * Run, which DriveExport compares with the failure-free one. A failure that shows in neither a
 * line nor the result needs an entry in the table of ignored failures. Rows share the watchdog and
 * the coverage totals, which a googletest environment prints after the last test.
 */
#include "faults/fault_driver.h"

#include "common/log_lines.h"
#include "common/test_files.h"
#include "faults/injector.h"
#include "frame/handles.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <string_view>

namespace keltfaults {

namespace {

// Failures that show in no line and no result, each with the reason the module
// lets them pass. exports: prefixes of the export names it holds for, separated
// by blanks ("" for all). effectMayChange: the module lets the failure change what the export
// writes (the whole rule still holds); otherwise the run must write what a
// failure-free run writes.
struct IgnoredFailure {
    // Compared as a whole name, while the exports are compared as prefixes.
    const char* function;
    const char* exports;
    bool effectMayChange;
    // Printed when an entry that must not change the effect did change it.
    const char* reason;
};

// The exports of an INF section install, and of a removal with the filter cleanup.
constexpr const char* kSectionInstalls = "MsiInstall MsiUpdateHinfSection InstallFunc InstallHinfSectionFunc";
// As a prefix, MsiInstall also covers MsiInstallHinfSection; InstallFunc does not cover
// InstallHinfSectionFunc, which differs from it after "Install".
constexpr const char* kDriverInstalls = "MsiInstall InstallFunc";
// MsiUninstall covers MsiUninstallHinfSection in the same way.
constexpr const char* kCleanups = "MsiUninstall UninstallFunc UninstallHinfSectionFunc";
constexpr const char* kHostEntries = "InstallFunc UninstallFunc InstallHinfSectionFunc UninstallHinfSectionFunc";
constexpr const char* kSettingWriters =
    "MsiSetDefaultPathSetting MsiResetDefaultPathSetting MsiSetImagePathSetting MsiResetImagePathSetting "
    "MsiSetJobPathSetting MsiResetJobPathSetting MsiSetReportPathSetting MsiResetReportPathSetting "
    "MsiSetListenerPortSetting MsiResetListenerPortSetting MsiSetPwdFileSetting MsiResetPwdFileSetting "
    "MsiSetPublicKeySetting MsiResetPublicKeySetting MsiSetKeywordSetting MsiResetKeywordSetting "
    "MsiSetImageKeywordSetting MsiResetImageKeywordSetting MsiSetMailSetting MsiResetMailSetting";

// The order matters, as FindIgnored takes the first entry that fits. The malloc entries for single
// exports, which let the effect change, have to stay above the malloc entry for all exports, which
// does not; below it they would never be found.
const IgnoredFailure kIgnoredFailures[] = {
    {"SetupFindFirstLineW", kSectionInstalls, true,
     "a section without a Reboot or an include line is one whose lookup fails: the mode stays, nothing is "
     "appended"},
    {"SetupOpenAppendInfFileW", kSectionInstalls, true,
     "layout files and included INFs that cannot be appended are passed over without a line"},
    {"SetupGetStringFieldW", kSectionInstalls, true, "the include list ends at its first unreadable field"},
    {"SetupDefaultQueueCallbackW", kSectionInstalls, false,
     "answers SetupAPI's own calls in the commit, which decides what an answer means; a commit that fails shows"},
    {"SetupCloseFileQueue", kSectionInstalls, false, "a queue that cannot be closed leaves nothing to do or report"},
    {"OpenSCManagerW", kDriverInstalls, false,
     "the driver's service start is a request whose outcome leaves the install's result and log as they are"},
    {"OpenServiceW", kDriverInstalls, false,
     "the driver's service start is a request whose outcome leaves the install's result and log as they are"},
    {"StartServiceW", kDriverInstalls, false,
     "the driver's service start is a request whose outcome leaves the install's result and log as they are"},
    {"SetupDiGetDeviceRegistryPropertyW", kCleanups, false,
     "a device property that cannot be read is an empty ID list: another device is not the one to remove"},
    {"SetupDiGetDeviceInstallParamsW", kCleanups, false,
     "without the install parameters no restart is seen, and the module acts on none"},
    {"GetEnvironmentVariableW", kCleanups, true, "without SystemRoot no driver binary is deleted"},
    {"DeleteFileW", kCleanups, true, "a binary that cannot be deleted (missing, in use) is passed over"},
    {"SetupDiDestroyDeviceInfoList", "", false, "a device set that cannot be destroyed leaves nothing to do or report"},
    {"CloseServiceHandle", "", false, "a service handle that cannot be closed leaves nothing to do or report"},
    {"CloseHandle", "", false, "a handle that cannot be closed leaves nothing to do or report"},
    {"WaitForSingleObject", "MsiAddService MsiRemoveService", false,
     "a failed wait is followed by the exit code: an executable that has ended by then (on a busy machine it "
     "can) gives its own outcome, and one that still runs gives a failure that shows"},
    {"_write", "", false, "a line of the diagnostic log file that cannot be written is lost, unreported"},
    {"_commit", "", false, "a line that cannot be committed to disk is written all the same, unreported"},
    {"_close", "", false, "a descriptor that cannot be closed leaves nothing to do or report"},
    {"_filelengthi64", kHostEntries, false,
     "a log file whose length cannot be read is taken as one with lines: no second byte-order mark"},
    {"K32GetModuleFileNameExW", kHostEntries, false, "a header without the executable's path has no version line"},
    {"GetFileVersionInfoSizeW", kHostEntries, false, "a header without version information has no version line"},
    {"GetFileVersionInfoW", kHostEntries, false, "a header without version information has no version line"},
    {"VerQueryValueW", kHostEntries, false, "a header without version information has no version line"},
    {"GlobalMemoryStatusEx", kHostEntries, false, "a header without the memory figures has no memory lines"},
    {"InternetCloseHandle", "", false, "an internet handle that cannot be closed leaves nothing to do or report"},
    {"InternetSetOptionExW", "MsiCheckHttpConnection", false,
     "the connect options are requests whose results the check does not examine"},
    {"HttpAddRequestHeadersW", "MsiCheckHttpConnection", false,
     "a header that cannot be added leaves the request to WinINet's own headers"},
    {"InternetCanonicalizeUrlW", "MsiCheckHttpConnection", false,
     "a canonical form too long for the first buffer is made again in one of the size asked for"},
    {"MsiSetPropertyW", "MsiCheckHttpConnection", true,
     "the writes of HttpConnectionAvailable are not examined: the value stays FALSE or as before"},
    {"fclose", kCleanups, false, "an INF read to its end has given its lines when it cannot be closed"},
    {"malloc", "MsiSetSQUID", true, "no buffer for the product code: SQUID is not set, result 0, no error line"},
    {"malloc", "MsiDetectWindowVersionAndSetOwnVersionNT", true,
     "no work buffer: the number 0 is stored, with no error line"},
    {"RegQueryValueExW", "MsiIncreaseIrpStackSize", false, "a value that cannot be read counts as 15"},
    {"RegOpenKeyExW", "MsiGetInstalledOem", true, "a class whose key cannot be opened is passed over for the next"},
    {"RegQueryValueExW", "MsiGetInstalledOem", true,
     "a class whose server value cannot be read is passed over for the next"},
    {"GetFileVersionInfoSizeW", "MsiGetInstalledOem", true,
     "a server without a readable version resource is passed over for the next"},
    {"fclose", "MsiGetInstallationHash", false, "a stream read to its end has given its bytes when it cannot be closed"},
    {"GetModuleHandleW", "MsiGetInstalledOem", false,
     "without kernel32's handle the registry helper keeps the architecture that GetSystemInfo gave"},
    {"GetProcAddress", "MsiGetInstalledOem", false,
     "without GetNativeSystemInfo the registry helper asks GetSystemInfo"},
    {"GetActiveWindow", "MsiGetInstallationHash", true,
     "a property written without a host window is dropped and the write reported done"},
    {"MsiCreateRecord", "", false, "no record for a line: the line is lost silently"},
    {"MsiProcessMessage", "", false, "the result of sending a line to the installer log is ignored"},
    {"malloc", "", false, "no memory for a line: the text is logged without its last-error suffix"},
    {"RegCloseKey", "", false, "a key that cannot be closed leaves nothing to do or report; its owner drops it"},
    {"MsiCloseHandle", "", false, "a record that cannot be closed leaves nothing to do or report"},
    {"RegQueryValueExW", kSettingWriters, false, "a failed query of the existing value counts as absent"},
    {"setvbuf", "MsiGetInstallationHash", false, "a stream without the larger buffer reads the same bytes"},
};

// A failure of these loses the one line it was sending to the installer log
// (no record, no text in it, or a message that does not arrive) or writing to
// the diagnostic log file.
bool LosesItsLine(const char* function)
{
    // Names that are matched whole. The answer alone excuses nothing: DriveExport also asks
    // LacksOneLine whether the log really differs by just that one line.
    for (const char* name : {"MsiCreateRecord", "MsiRecordSetStringW", "MsiProcessMessage", "_write"}) {
        if (std::strcmp(function, name) == 0)
            return true;
    }
    return false;
}

// True when lines are clean's with one line left out or sent empty.
bool LacksOneLine(const std::vector<std::wstring>& lines, const std::vector<std::wstring>& clean)
{
    // One line left out: the common start is skipped, then the rest has to equal clean moved on by
    // one. For clean A B C and lines A C, i stops at 1 and C is compared with clean's element 2.
    // When the last line is the missing one, both ranges are empty and count as equal.
    if (lines.size() + 1 == clean.size()) {
        std::size_t i = 0;
        while (i < lines.size() && lines[i] == clean[i])
            ++i;
        return std::equal(lines.begin() + static_cast<std::ptrdiff_t>(i), lines.end(),
                          clean.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    }
    if (lines.size() != clean.size())
        return false;
    // With equal counts, the only difference allowed is one line that became empty. Identical logs
    // give 0 and so false, because no line was lost.
    std::size_t differing = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] != clean[i]) {
            if (!lines[i].empty())
                return false;
            ++differing;
        }
    }
    return differing == 1;
}

// Returns the first entry for this function whose prefixes fit the export, or null when the
// failure has to show in a line or in the result.
const IgnoredFailure* FindIgnored(const char* function, const std::string& exportName)
{
    for (const IgnoredFailure& ignored : kIgnoredFailures) {
        if (std::strcmp(ignored.function, function) != 0)
            continue;
        const std::string_view prefixes = ignored.exports;
        if (prefixes.empty())
            return &ignored;
        // Walks the prefixes between blanks. In "MsiInstall InstallFunc" the first runs from 0 to
        // 10 and the second from 11 to 22: find has no further blank there, and min turns its npos
        // into the size. The next start, 23, ends the loop.
        for (std::size_t start = 0; start < prefixes.size();) {
            const std::size_t end = std::min(prefixes.find(' ', start), prefixes.size());
            // An export name shorter than the prefix is compared in full and does not match.
            if (exportName.compare(0, end - start, prefixes.substr(start, end - start)) == 0)
                return &ignored;
            start = end + 1;
        }
    }
    return nullptr;
}

// A run that takes longer than this is stuck: the process ends, naming it.
constexpr DWORD kRunDeadlineMs = 30000;

// One thread watches all runs: it sleeps until armed_ is set, then gives the run its deadline to
// set disarmed_. Each run has to pair Arm with Disarm, and runs must not overlap, since there is
// one label and one pair of events.
class Watchdog {
public:
    Watchdog()
    {
        // Both events are manual-reset and start unset, so the thread sleeps until the first Arm,
        // and a signal stays up until the opposite call takes it down.
        armed_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        disarmed_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        thread_ = CreateThread(nullptr, 0, &Watchdog::Watch, this, 0, nullptr);
    }

    void Arm(const std::string& label)
    {
        // Written before armed_ is set, because the watching thread reads the label without a
        // lock. A label of more than 255 characters is cut.
        std::snprintf(label_, sizeof label_, "%s", label.c_str());
        // Has to come before armed_ is set: the signal left by the previous Disarm would otherwise
        // end the timed wait at once, and the new run would go unwatched.
        ResetEvent(disarmed_);
        SetEvent(armed_);
    }
    void Disarm()
    {
        // Reset first, so that the thread, once disarmed_ releases it, goes back to sleep and does
        // not find armed_ still set.
        ResetEvent(armed_);
        SetEvent(disarmed_);
    }
    const char* Label() const { return label_; }

private:
    static DWORD WINAPI Watch(void* self)
    {
        auto* watchdog = static_cast<Watchdog*>(self);
        for (;;) {
            WaitForSingleObject(watchdog->armed_, INFINITE);
            // Only a timeout counts as stuck; a run that disarms in time sends the thread round to
            // wait for the next one.
            if (WaitForSingleObject(watchdog->disarmed_, kRunDeadlineMs) == WAIT_TIMEOUT) {
                std::fprintf(stderr, "faults: %s did not return within %lu ms\n", watchdog->label_,
                             static_cast<unsigned long>(kRunDeadlineMs));
                std::fflush(stderr);
                // Ends the process without exit handlers or DLL detach code, which could block on
                // whatever the stuck run holds. The exit code 4 tells this end from a crash, which
                // gives 3.
                TerminateProcess(GetCurrentProcess(), 4);
            }
        }
    }

    HANDLE armed_;
    HANDLE disarmed_;
    HANDLE thread_;
    // Also read by ReportCrash, so after Disarm it still names the last run.
    char label_[256] = {};
};

Watchdog& TheWatchdog()
{
    // Never deleted: the watching thread uses the object until the process ends, also while static
    // objects are being destroyed.
    static Watchdog* watchdog = new Watchdog();
    return *watchdog;
}

// A crash ends the process, as in every module test, and names the run.
LONG WINAPI ReportCrash(EXCEPTION_POINTERS* exception)
{
    std::fprintf(stderr, "faults: %s crashed with exception 0x%08lx\n", TheWatchdog().Label(),
                 static_cast<unsigned long>(exception->ExceptionRecord->ExceptionCode));
    // TerminateProcess does not flush the C runtime's streams, so the message has to be out before
    // it.
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 3);
    return EXCEPTION_CONTINUE_SEARCH;
}

// True when another thread can enter the critical section now.
bool FreeFromAnotherThread(void* section)
{
    // A critical section can be entered again by the thread that owns it, so a try on the test's
    // own thread would succeed even if the export had left it held there. The probe therefore runs
    // on a new thread, and leaves the section again if it got in.
    struct Probe {
        CRITICAL_SECTION* section;
        bool entered = false;
    } probe{static_cast<CRITICAL_SECTION*>(section)};
    const installer::UniqueKernelHandle thread(CreateThread(
        nullptr, 0,
        [](void* parameter) -> DWORD {
            auto* p = static_cast<Probe*>(parameter);
            p->entered = TryEnterCriticalSection(p->section) != 0;
            if (p->entered)
                LeaveCriticalSection(p->section);
            return 0;
        },
        &probe, 0, nullptr));
    // A thread that cannot be created or does not finish within ten seconds counts as not free.
    // The order of the conditions means that entered is read only after the thread has ended.
    return thread && WaitForSingleObject(thread.get(), 10000) == WAIT_OBJECT_0 && probe.entered;
}

// What one run left behind. With prepared false the other members keep their defaults and must not
// be judged, so each caller tests it first.
struct Run {
    bool prepared = true;  // false: the set-up failed fatally, and nothing ran
    UINT result = 0;
    std::vector<std::wstring> lines;  // without last-error suffixes
    Effect effect;
    RecordingResult recording;
};

// Supplies the lines of a row that has no lines function of its own.
std::vector<std::wstring> SessionLines(Context& context)
{
    return context.session.Lines();
}

// Calls the export as a custom action, for a row without its own call function: one installer
// handle in, a UINT out. The cast goes through void* because FARPROC has a different signature.
UINT CallCustomAction(Context& context)
{
    const auto action = reinterpret_cast<UINT(__stdcall*)(MSIHANDLE)>(reinterpret_cast<void*>(context.entry));
    return action(context.session.Handle());
}

// Declared ahead because RunOnce loads a fresh module; the definition follows Utf8.
HMODULE LoadInjected();

// Runs the row's set-up; false when it failed fatally (an ASSERT in it returned
// early), so that the state the export and the effect rely on is not there.
bool Prepare(const ExportCase& row, Context& context)
{
    // An ASSERT in the set-up only returns from the function it stands in, so googletest's list of
    // results is the one place where the failure can be seen. Only the parts added by this set-up
    // are looked at: with 2 before and 4 after, those are parts 2 and 3. A failed EXPECT does not
    // stop the run.
    const testing::TestResult* result = testing::UnitTest::GetInstance()->current_test_info()->result();
    const int before = result->total_part_count();
    row.prepare(context);
    for (int i = before; i < result->total_part_count(); ++i) {
        if (result->GetTestPartResult(i).fatally_failed())
            return false;
    }
    return true;
}

// Does one run. A failAt of 0 fails nothing; k fails the k-th failable call, counted from 1. The
// set-up comes before the recording starts, and the lines and the effect are read after it has
// stopped, so neither is part of the numbering.
Run RunOnce(const ExportCase& row, Context& context, std::size_t failAt, const std::string& label)
{
    if (row.freshModule) {
        // The entry is looked up with each load, because an address from an earlier load is no
        // longer valid after FreeLibrary.
        context.module = LoadInjected();
        context.entry = context.module != nullptr ? GetProcAddress(context.module, row.exportName.c_str()) : nullptr;
        EXPECT_NE(context.entry, nullptr) << label << ": keltinst.dll could not be loaded anew";
    }
    Run run;
    run.prepared = Prepare(row, context);
    if (!run.prepared) {
        // The load has to be given back on this path too: otherwise the next LoadLibraryW would
        // only raise the count and the run would start with used module state.
        if (row.freshModule && context.module != nullptr) {
            FreeLibrary(context.module);
            context.module = nullptr;
            context.entry = nullptr;
        }
        return run;
    }
    // Drops what the set-up logged and clears the last error it left, so that the run starts the
    // same way each time.
    context.session.ClearLines();
    SetLastError(0);
    TheWatchdog().Arm(label);
    StartRecording(failAt);
    if (context.entry != nullptr)
        run.result = row.call ? row.call(context) : CallCustomAction(context);
    // Unloaded while the recording and the watchdog are still on: releases made during the unload
    // are then paired with what they release, and an unload that hangs is reported.
    if (row.freshModule && context.module != nullptr) {
        FreeLibrary(context.module);
        context.module = nullptr;
        context.entry = nullptr;
    }
    run.recording = StopRecording();
    TheWatchdog().Disarm();
    // The last-error suffixes go, so that a line counts as the same line whatever code was left
    // behind when it was written.
    run.lines = kelttest::WithoutLastError(row.lines ? row.lines(context) : SessionLines(context));
    run.effect = row.effect(context);
    return run;
}

// The lines of run that are not among those of the failure-free run (as a
// multiset): what the failure made the export say.
std::vector<std::wstring> NewLines(const std::vector<std::wstring>& lines, const std::vector<std::wstring>& clean)
{
    // A multiset, so that repeats count: with A once in clean and twice in lines, the second A is
    // new. A line that is missing from the run is not reported here.
    std::multiset<std::wstring> remaining(clean.begin(), clean.end());
    std::vector<std::wstring> added;
    for (const std::wstring& line : lines) {
        const auto found = remaining.find(line);
        if (found != remaining.end())
            remaining.erase(found);
        else
            added.push_back(line);
    }
    return added;
}

bool StartsWith(const std::wstring& text, const std::wstring& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

std::string Describe(const Effect& effect)
{
    std::string text;
    for (const auto& [item, value] : effect)
        text += "  " + item + " = " + value + "\n";
    return text;
}

// Coverage of this process, printed at its end.
struct Coverage {
    // The counts of one row; the label is the export name with the set-up name in brackets.
    struct Row {
        std::string label;
        // All recorded calls of the failure-free run, also those that cannot fail.
        std::size_t seen = 0;
        // Only the failable calls that fall to the row's shard.
        std::size_t failable = 0;
        // Those of them that were reached and failed at the expected function.
        std::size_t failed = 0;
    };
    std::vector<Row> rows;
    // Shared by all rows, so a function that several rows fail counts once in the total.
    std::set<std::string> failedFunctions;
};

Coverage& TheCoverage()
{
    static Coverage coverage;
    return coverage;
}

// googletest calls TearDown after the last test, when the rows have added their counts.
class CoveragePrinter : public testing::Environment {
public:
    void TearDown() override
    {
        const Coverage& coverage = TheCoverage();
        std::size_t failable = 0;
        std::size_t failed = 0;
        for (const Coverage::Row& row : coverage.rows) {
            std::printf("faults coverage %s: %zu calls seen, %zu of %zu failed on purpose\n", row.label.c_str(),
                        row.seen, row.failed, row.failable);
            failable += row.failable;
            failed += row.failed;
        }
        std::printf("faults coverage total: %zu of %zu call sites of the main paths failed on purpose, %zu "
                    "functions\n",
                    failed, failable, coverage.failedFunctions.size());
        std::string names;
        for (const std::string& name : coverage.failedFunctions)
            names += " " + name;
        std::printf("faults functions failed:%s\n", names.c_str());
        // For the layer's union over all its executables.
        // One file per test: each split test of an executable has a prefix of its
        // own, named after the test.
        if (_wgetenv(L"KELT_FAULTS_COVERAGE") != nullptr && _wgetenv(L"KELT_WINEPREFIX") != nullptr &&
            !coverage.failedFunctions.empty()) {
            // Written only with both variables set and at least one function failed, so a process
            // whose rows were all skipped leaves no file.
            const std::wstring folder = kelttest::EnvironmentPath(L"KELT_FAULTS_COVERAGE");
            // The result is not examined: the folder usually exists already, and a folder that
            // could not be made shows when the file is written.
            CreateDirectoryW(folder.c_str(), nullptr);
            const std::wstring prefix = kelttest::EnvironmentPath(L"KELT_WINEPREFIX");
            // The last part of the prefix path names the file: a path ending in \abc gives
            // abc.txt. Without a backslash, rfind gives npos, and adding 1 makes that 0, so the
            // whole text is taken.
            const std::wstring path = folder + L"\\" + prefix.substr(prefix.rfind(L'\\') + 1) + L".txt";
            // The first line holds the counts, such as "# 41 42" for 41 of 42 sites failed; one
            // function name per line follows, in sorted order.
            std::string list = "# " + std::to_string(failed) + " " + std::to_string(failable) + "\n";
            for (const std::string& name : coverage.failedFunctions)
                list += name + "\n";
            if (!kelttest::WriteFileBytes(path, list))
                std::fprintf(stderr, "faults: cannot write %s\n", kelttest::Narrow(path).c_str());
        }
        std::fflush(stdout);
    }
};

// The initialiser registers the environment before main, and so before the tests run. googletest
// takes ownership of the object and deletes it.
[[maybe_unused]] testing::Environment* const coveragePrinter = testing::AddGlobalTestEnvironment(new CoveragePrinter);

}  // namespace

std::string Utf8(const std::wstring& text)
{
    // WideCharToMultiByte treats a length of 0 as an error, so empty text is answered here.
    if (text.empty())
        return std::string();
    // The first call only measures. The length is passed explicitly, so nulls inside the text are
    // converted like other characters and no terminator is counted.
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                          nullptr, nullptr);
    std::string result(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), bytes, nullptr,
                        nullptr);
    return result;
}

namespace {

// keltinst.dll loaded (or its count raised) and redirected.
HMODULE LoadInjected()
{
    // Each successful call adds one to the DLL's load count, which the caller has to give back
    // with FreeLibrary unless the module is to stay loaded.
    const std::wstring path = kelttest::EnvironmentPath(L"KELT_BIN") + L"\\keltinst.dll";
    const HMODULE loaded = LoadLibraryW(path.c_str());
    if (loaded == nullptr)
        return loaded;
    SetUnhandledExceptionFilter(ReportCrash);
    std::vector<std::string> unknown;
    // An import that the table does not name makes the load fail and is printed, so that a new
    // import of the module cannot go unnoticed by the tests.
    if (!InstallInjector(loaded, unknown)) {
        for (const std::string& name : unknown)
            std::fprintf(stderr, "faults: keltinst.dll imports %s, which the import table does not name\n",
                         name.c_str());
        FreeLibrary(loaded);
        return nullptr;
    }
    return loaded;
}

}  // namespace

HMODULE InjectedModule()
{
    // Loaded once and never freed, so rows that share it also share its state. A failed load is
    // kept as well: later rows get the same null.
    static const HMODULE module = LoadInjected();
    return module;
}

std::string RegistryKeyText(HKEY root, const std::wstring& path)
{
    installer::UniqueHkey key;
    // Any failure to open the key reads as absent, not only a missing key.
    return RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS ? "present" : kAbsent;
}

std::string RegistryValueText(HKEY root, const std::wstring& path, const std::wstring& name)
{
    installer::UniqueHkey key;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS)
        return kAbsent;
    DWORD type = 0;
    DWORD bytes = 0;
    // The first query asks for the size alone, the second fetches the data. If either fails, the
    // value reads as absent.
    if (RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS)
        return kAbsent;
    std::vector<BYTE> data(bytes);
    if (RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, data.data(), &bytes) != ERROR_SUCCESS)
        return kAbsent;
    // The second query reports the bytes it really wrote, which can be fewer than the first one
    // announced.
    data.resize(bytes);
    std::ostringstream text;
    // The type is part of the text, so a value rewritten with the same data under another type
    // counts as changed. L"yes" stored as REG_SZ with its null reads "type 1:yes| (8 bytes)", and
    // a DWORD of 15 reads "type 4:0f000000".
    text << "type " << type << ":";
    if (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ) {
        // The division drops an odd last byte from the characters; the byte count printed after
        // them still shows it.
        std::wstring characters(reinterpret_cast<const wchar_t*>(data.data()), data.size() / sizeof(wchar_t));
        for (wchar_t& c : characters)
            if (c == L'\0')
                c = L'|';
        text << Utf8(characters) << " (" << data.size() << " bytes)";
    } else {
        char hex[3];
        for (const BYTE b : data) {
            // Two digits and the terminator fill the buffer.
            std::snprintf(hex, sizeof hex, "%02x", b);
            text << hex;
        }
    }
    return text.str();
}

Effect PropertyEffect(Context& context, const std::vector<std::wstring>& names)
{
    Effect effect;
    for (const std::wstring& name : names) {
        const std::wstring value = context.session.Property(name);
        // Windows Installer does not tell an empty property from one that is not set, so both read
        // as absent.
        effect["property " + Utf8(name)] = value.empty() ? kAbsent : Utf8(value);
    }
    return effect;
}

// Drives one row: warm-up runs, the state before, a failure-free run as the measure, then one run
// for each failable call of the shard. A set-up that fails fatally ends the row at once. Findings
// of single runs are mostly non-fatal, so that one row reports all the calls that misbehave.
void DriveExport(const ExportCase& row)
{
    // A row of a fresh module loads the DLL for each run: it holds no load of its
    // own, and needs a process in which no other row has loaded it.
    if (row.freshModule && GetModuleHandleW(L"keltinst.dll") != nullptr)
        GTEST_SKIP() << "keltinst.dll is loaded already: a row of fresh loads runs in a process of its own";
    // For a row of fresh loads, this load only shows that the DLL can be loaded and has the
    // export. It is freed again below, and RunOnce then replaces the module and entry in the
    // context with those of its own load.
    const HMODULE module = row.freshModule ? LoadInjected() : InjectedModule();
    ASSERT_NE(module, nullptr) << "keltinst.dll could not be loaded and redirected";
    FARPROC entry = GetProcAddress(module, row.exportName.c_str());
    if (row.freshModule)
        FreeLibrary(module);
    ASSERT_NE(entry, nullptr) << row.exportName << " is not exported";
    kelttest::InstallerSession session;
    ASSERT_NE(session.Handle(), 0u);
    Context context{module, entry, session};
    const std::string name = row.exportName + " [" + row.setupName + "]";
    const std::vector<ImportEntry>& table = ImportTable();

    // What the platform and the module set up on first use stays out of the
    // count. The first row of a process also fails each of its allocations that
    // the row will fail once, unjudged: the linked C++ runtime keeps what its
    // first exception on this thread allocates, and only a failed allocation
    // makes the module's code throw.
    if (!RunOnce(row, context, 0, name + " warm-up").prepared)
        return;
    static bool runtimeWarmedUp = false;
    if (!runtimeWarmedUp) {
        // Set before the runs, so that later rows do not repeat the warm-up even if this one stops
        // halfway.
        runtimeWarmedUp = true;
        // Numbered as the judged runs are, after the first use.
        const Run steady = RunOnce(row, context, 0, name + " warm-up");
        if (!steady.prepared)
            return;
        // Counts the failable calls from 1, the numbering that RunOnce's failAt uses.
        std::size_t k = 0;
        for (const CallRecord& call : steady.recording.calls) {
            if (!call.failable)
                continue;
            ++k;
            // Picks the same calls as the judged loop below: with 3 shards and shard 1, these are
            // k = 2, 5, 8. The max keeps a row with 0 shards from dividing by zero.
            if ((k - 1) % std::max<std::size_t>(row.shards, 1) == row.shard &&
                ImportTable()[call.import].family == Family::Allocation) {
                if (!RunOnce(row, context, k, name + " warm-up").prepared)
                    return;
            }
        }
    }

    // A set-up without the export gives the state before, the other one besides the failure-free
    // result that an item may be in after a failure. RunOnce repeats the set-up for itself.
    if (!Prepare(row, context))
        return;
    const Effect before = row.effect(context);
    const Run clean = RunOnce(row, context, 0, name + " without a failure");
    if (!clean.prepared)
        return;
    // Fatal, because back() below needs at least one line.
    ASSERT_FALSE(clean.lines.empty()) << name << ": no line";
    ASSERT_TRUE(StartsWith(clean.lines.back(), row.closingLine))
        << name << ": the failure-free run ends with " << Utf8(clean.lines.back());
    EXPECT_TRUE(clean.recording.open.empty()) << name << ": the failure-free run leaves "
                                              << clean.recording.open.size() << " resources open";

    // KELT_FAULTS_TRACE set: the failure-free run's calls and lines, each call
    // that can fail with the number of its run, for reading a row's findings.
    const bool trace = GetEnvironmentVariableW(L"KELT_FAULTS_TRACE", nullptr, 0) != 0;
    // Element k - 1 is the table index of failable call k, which tells below whether a run failed
    // the function it was meant to.
    std::vector<std::size_t> failableImports;
    for (const CallRecord& call : clean.recording.calls) {
        if (call.failable)
            failableImports.push_back(call.import);
        if (trace)
            std::printf("faults trace %s call %s %s\n", name.c_str(),
                        call.failable ? std::to_string(failableImports.size()).c_str() : "-", table[call.import].name);
    }
    for (const std::wstring& line : trace ? clean.lines : std::vector<std::wstring>())
        std::printf("faults trace %s line %s\n", name.c_str(), Utf8(line).c_str());

    const std::size_t shards = std::max<std::size_t>(row.shards, 1);
    std::size_t inShard = 0;
    // Counted by the same steps as the judged loop: 10 failable calls in 3 shards give shard 1 the
    // calls 2, 5 and 8, so 3.
    for (std::size_t k = row.shard + 1; k <= failableImports.size(); k += shards)
        ++inShard;
    Coverage::Row coverage{name, clean.recording.calls.size(), inShard, 0};
    for (std::size_t k = row.shard + 1; k <= failableImports.size(); k += shards) {
        const ImportEntry& failing = table[failableImports[k - 1]];
        std::ostringstream labelText;
        labelText << name << " call " << k << " (" << failing.name << ")";
        const std::string label = labelText.str();
        const Run run = RunOnce(row, context, k, label);
        if (!run.prepared)
            return;

        // The path up to call k is the failure-free run's.
        if (!run.recording.fired) {
            // The run took another path and ended early. It is not counted as failed, so the
            // comparison at the end of the row reports it too.
            ADD_FAILURE() << label << ": call " << k << " was not reached";
            continue;
        }
        std::size_t firedImport = 0;
        for (const CallRecord& call : run.recording.calls) {
            if (call.failed)
                firedImport = call.import;
        }
        // Reaching the number is not enough: a run that strayed earlier can have another function
        // in place k, and its outcome would then be judged under the wrong name.
        if (firedImport != failableImports[k - 1]) {
            ADD_FAILURE() << label << ": call " << k << " was " << table[firedImport].name
                          << ": the path before it is not the failure-free run's";
            continue;
        }
        // Counted only once it is certain that the intended call failed.
        ++coverage.failed;
        TheCoverage().failedFunctions.insert(failing.name);

        // returns: the closing line comes last (a lost record loses only its own line).
        const bool lostOwnLine = LosesItsLine(failing.name) && LacksOneLine(run.lines, clean.lines);
        // A function that may end the export at once may also fail where the
        // export goes on (a line's buffer): only a run that did end is exempt.
        const bool endsAtOnce =
            std::any_of(row.withoutClosingLine.begin(), row.withoutClosingLine.end(),
                        [&](const std::pair<std::string, const char*>& end) { return end.first == failing.name; });
        // A run without lines is not closed.
        const bool closed = !run.lines.empty() && StartsWith(run.lines.back(), row.closingLine);
        // all_of is true for no lines at all, so this covers a silent run as well as one whose
        // lines all arrived empty, provided the row lists the function in withoutLines.
        const bool linesLost =
            std::all_of(run.lines.begin(), run.lines.end(), [](const std::wstring& line) { return line.empty(); }) &&
            std::any_of(row.withoutLines.begin(), row.withoutLines.end(),
                        [&](const std::pair<std::string, const char*>& lost) { return lost.first == failing.name; });
        // The cases run from the most to the least lenient. Lost lines are accepted if the result
        // is unchanged; an export that may end at once has to show it in its result; for the
        // others a missing closing line is a failure, unless it is the one line that the failed
        // call was sending.
        if (linesLost) {
            EXPECT_EQ(run.result, clean.result) << label << ": writes no line and gives another result";
        } else if (!closed && endsAtOnce) {
            EXPECT_NE(run.result, clean.result) << label << ": ends without its closing line and with the result of "
                                                   "a failure-free run";
        } else if (!closed && !lostOwnLine) {
            ADD_FAILURE() << label << ": the closing line is missing:\n" << kelttest::Describe(run.lines);
        }

        // releases
        // A fresh load's runtime keeps what its first exception allocates: in a
        // row of fresh loads memory blocks are not paired, every other kind is.
        for (const OpenResource& open : run.recording.open)
            if (!row.freshModule || open.kind != Kind::Memory) {
                ADD_FAILURE() << label << ": a " << KindName(open.kind) << " from " << table[open.import].name
                              << " is left open";
            }
        // An unloaded module's critical sections are gone with it; its entries
        // and leaves are still paired.
        for (void* section : row.freshModule ? std::vector<void*>() : run.recording.criticalSections)
            EXPECT_TRUE(FreeFromAnotherThread(section)) << label << ": a critical section is still held";

        // whole
        for (const auto& [item, value] : run.effect) {
            // Each item is judged by itself, so some may be as before and others as after the
            // failure-free run. What fails is a value that is neither, such as half of a file or a
            // list cut short.
            const auto cleanValue = clean.effect.find(item);
            const auto beforeValue = before.find(item);
            bool whole = (cleanValue != clean.effect.end() && cleanValue->second == value) ||
                         (beforeValue != before.end() && beforeValue->second == value);
            // Here a fallback value is merely allowed, whichever call failed; whether it is
            // required is decided in the next loop.
            for (const Fallback& fallback : row.fallbacks)
                whole = whole || (fallback.item == item && fallback.value == value);
            EXPECT_TRUE(whole) << label << ": " << item << " is " << value << ", neither as before ("
                               << (beforeValue != before.end() ? beforeValue->second : kAbsent)
                               << ") nor as after a failure-free run ("
                               << (cleanValue != clean.effect.end() ? cleanValue->second : kAbsent) << ")";
        }

        // A fallback whose when names the failed function is a demand: the item has to hold that
        // value, even if the old or the new one would have passed as whole.
        for (const Fallback& fallback : row.fallbacks) {
            if (fallback.when == nullptr || std::strcmp(fallback.when, failing.name) != 0)
                continue;
            const auto value = run.effect.find(fallback.item);
            const auto beforeValue = before.find(fallback.item);
            // kAsBefore stands for the value read before the failure-free run, or for absent if
            // the item did not exist then.
            const std::string wanted = fallback.value != kAsBefore ? fallback.value
                                       : beforeValue != before.end() ? beforeValue->second
                                                                     : std::string(kAbsent);
            EXPECT_TRUE(value != run.effect.end() && value->second == wanted)
                << label << ": " << fallback.item << " is "
                << (value != run.effect.end() ? value->second : std::string(kAbsent)) << ", not " << wanted << " ("
                << fallback.reason << ")";
        }

        // no silent failure, no success with a wrong effect
        if (linesLost) {
            // With the lines gone there is nothing to show the failure, so the effect has to equal
            // the failure-free one exactly, and the test for silence is skipped.
            EXPECT_EQ(run.effect, clean.effect) << label << ": writes no line and writes otherwise:\n"
                                                << Describe(run.effect);
            continue;
        }
        const std::vector<std::wstring> added = NewLines(run.lines, clean.lines);
        // A line that is merely missing does not count as a sign of the failure: only another
        // result or a new line does. This is why the calls that lose a line need entries in the
        // table.
        const bool silent = run.result == clean.result && added.empty();
        if (!silent)
            continue;
        const IgnoredFailure* ignored = FindIgnored(failing.name, row.exportName);
        // Without an entry the run fails even if its effect is right; the message adds the effect
        // only if it differs.
        if (ignored == nullptr) {
            ADD_FAILURE() << label << ": the failure shows in no line and no result (" << run.result << ")"
                          << (run.effect != clean.effect ? ", and what it wrote differs:\n" + Describe(run.effect)
                                                         : std::string());
        } else if (!ignored->effectMayChange) {
            // An entry that lets the effect change gets no check here, but its items have already
            // passed the test for whole values above.
            EXPECT_EQ(run.effect, clean.effect) << label << ": ignored (" << ignored->reason
                                                << "), yet it wrote otherwise:\n"
                                                << Describe(run.effect) << "instead of\n"
                                                << Describe(clean.effect);
        }
    }
    // Added at the end, so a row that stopped early is missing from the printed counts, while the
    // functions it failed stay in the shared set.
    TheCoverage().rows.push_back(coverage);
    // Fails when a call of the shard was not reached or turned out to be another function, so that
    // no site drops out of the row unnoticed.
    EXPECT_EQ(coverage.failed, coverage.failable) << name;
}

}  // namespace keltfaults
