// The driver of the faults layer. One table of (export, set-up) rows drives
// everything: each row is run once without a failure, to count its calls and
// to see what it writes, then once for each call k that can fail, with call k
// failing. Every run is judged by the same rules (fault_driver.cpp):
//
//   returns    no crash, no hang (a run over its time ends the process), and the
//              closing line is the last line;
//   releases   every handle, key, allocation, apartment or lock acquired in the
//              run is released by its end (the injector's own pairing), and every
//              critical section entered is free, seen from another thread;
//   whole      every watched value is as before the run, as after a failure-free
//              run, or a complete value the module gives for a failure (Fallback);
//   no silent  a run whose result and lines show nothing new is a failure that
//   failure    nobody sees, unless the failed function is on the table of ignored
//              failures with the reason; and then, unless that entry says
//              the module lets the effect change, it must have the failure-free
//              run's effect.
//
// Adding a family of exports: a test file with a table of ExportCase rows and
// KELT_FAULTS_CASES(Name, rows) (see settings_faults_test.cpp), listed in this
// folder's CMakeLists.txt.
#pragma once

#include "common/installer_session.h"

#include <windows.h>

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace keltfaults {

// What an export wrote: one text per watched item ("registry HKLM\...\Name",
// "property NAME", "file PATH"), kAbsent when there is none.
using Effect = std::map<std::string, std::string>;
inline constexpr const char* kAbsent = "<absent>";
// As a Fallback's value: the item as it was before the run.
inline constexpr const char* kAsBefore = "<as before>";

struct Context {
    HMODULE module;
    FARPROC entry;
    kelttest::InstallerSession& session;
};

// A complete value that the module gives an item for some failure. With
// `when`, the value the item must have whenever that function is the one that
// failed.
struct Fallback {
    std::string item;
    std::string value;
    const char* reason;
    const char* when = nullptr;
};

struct ExportCase {
    std::string exportName;
    std::string setupName;
    std::wstring closingLine;  // the last line of every run begins with it
    // Puts the machine and the session into the state before the export runs;
    // called before every run.
    std::function<void(Context&)> prepare;
    // Reads every item the export may write.
    std::function<Effect(Context&)> effect;
    std::vector<Fallback> fallbacks;
    // Functions whose failure ends the export at once, without its closing line,
    // each with the reason; such a run must show the failure in its result.
    std::vector<std::pair<std::string, const char*>> withoutClosingLine;
    // A row of many calls split into rows that each fail every shards-th call,
    // from call shard + 1 on (rows of one export and set-up, names of their own).
    std::size_t shards = 1;
    std::size_t shard = 0;
    // Functions whose failure leaves the diagnostic log file closed, each with
    // the reason: such a run writes no line, and must give the result and the
    // effect of a failure-free run.
    std::vector<std::pair<std::string, const char*>> withoutLines;
    // The DLL is loaded for each run and unloaded at its end, inside the
    // recording: its module-wide state (the diagnostic log file) starts closed,
    // and what the unload releases is paired with what the run acquired.
    bool freshModule = false;
    // Calls the export; unset: the custom action with the session's handle.
    std::function<UINT(Context&)> call;
    // The export's lines; unset: the session's INFO lines.
    std::function<std::vector<std::wstring>(Context&)> lines;
};

// Rows print as their names in test output.
inline void PrintTo(const ExportCase& row, std::ostream* out)
{
    *out << row.exportName << " [" << row.setupName << "]";
}

// Drives one row: the failure-free run, then one run per call that can fail.
void DriveExport(const ExportCase& row);

// The loaded and redirected keltinst.dll of this process.
HMODULE InjectedModule();

// Effects.
std::string RegistryValueText(HKEY root, const std::wstring& path, const std::wstring& name);
std::string RegistryKeyText(HKEY root, const std::wstring& path);
// The session's properties of these names.
Effect PropertyEffect(Context& context, const std::vector<std::wstring>& names);
std::string Utf8(const std::wstring& text);

}  // namespace keltfaults

// One GoogleTest case per row, named after its export and set-up, so that
// --gtest_filter='*MsiSetSQUID*' runs one export.
#define KELT_FAULTS_CASES(Suite, rows)                                                                         \
    class Suite : public testing::TestWithParam<keltfaults::ExportCase> {};                                    \
    TEST_P(Suite, EveryCallFailsOnce) { keltfaults::DriveExport(GetParam()); }                                \
    INSTANTIATE_TEST_SUITE_P(Exports, Suite, testing::ValuesIn(rows),                                         \
                             [](const testing::TestParamInfo<keltfaults::ExportCase>& row) {                  \
                                 return row.param.exportName + "_" + row.param.setupName;                     \
                             })
