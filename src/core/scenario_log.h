// Reading an installer's verbose log for the conformance kit's checks: the
// custom actions' lines, one action's lines, the last value of a property, and
// line patterns. Linear in the log's length (the block search in the length
// times the block's lines, which a scenario caps).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace keltinst::core {

// The INFO lines of custom actions ("1: TEXT"), without "1: " and one
// trailing blank, in order. Lines end with LF or CR LF.
std::vector<std::wstring> InstallerActionLines(std::wstring_view log);

// The INFO lines that ACTION wrote, from where the engine started it ("Action
// start TIME: ACTION.", or Windows Installer's "Executing op:
// ActionStart(Name=ACTION,...)" for what it runs from its script) to the next
// "Action ended" line or the start of another action (every run of it, in order).
std::vector<std::wstring> InstallerActionBlock(std::wstring_view log, std::wstring_view action);

// The actions the engine started, in order, from the same lines.
std::vector<std::wstring> InstallerActionsStarted(std::wstring_view log);

// The last value the engine logged for a property ("Property(S): NAME = VALUE"
// or "Property(C): ..."); false when it logged none.
bool LastLoggedProperty(std::wstring_view log, std::wstring_view name, std::wstring& value);

// HAVE is WANT, or WANT followed by a last-error suffix "(N)" that the module
// appends while a last error is set.
bool LogLineMatches(std::wstring_view have, std::wstring_view want);

// The index of the first place where WANT stands in HAVE as one block, each
// line after the previous one (each as LogLineMatches); -1 when nowhere.
long FindLogBlock(const std::vector<std::wstring>& have, const std::vector<std::wstring>& want);

// A line against a pattern in which "{n}" stands for one or more decimal
// digits; the rest is literal. The line may carry a last-error suffix.
bool LogLineLike(std::wstring_view line, std::wstring_view pattern);

// What the kit knows of the host run that wrote the module's own log file.
// Empty texts and a thread ID of 0 are not known and not checked.
struct HostLogRun {
    std::uint32_t threadId = 0;  // the thread that called the module
    std::wstring earliest;       // local time "YYYYMMDDhhmmss" before the run
    std::wstring latest;         // and after it
    std::wstring programPath;    // the host's executable: the header's first line
    std::wstring versionLine;    // "Version Information F.F.F.F P.P.P.P." (empty: none written)
    // A 64-bit process's virtual memory in bytes. (The physical memory's total
    // is no fact to compare: Wine gives two processes different ones.)
    std::uint64_t virtualMemory = 0;
};

// What is wrong with the bytes of the module's own log file, empty when
// nothing is: UTF-16LE after its one byte-order mark FF FE, every line ended
// by CR LF and of the form "[YYYYMMDDhhmmss] [tttt]" (a time of the calendar;
// the thread in lower-case hex, at least four digits and no zero before more),
// then the source tag ".\installer(N)" or ".\InstallFunctions(N)" or none,
// then nothing or one blank and a message. The lines without tag are the
// header, at the file's start only: with run's programPath the program's path,
// its version line, and the four memory lines in bytes (the available at most
// the total; the virtual total run's when it gives it). With run's facts, every line's thread and time are the run's.
// Linear in the size.
std::wstring HostLogFormProblem(std::string_view bytes, const HostLogRun& run = {});

// The same for a file that several host runs wrote one after the other, each
// appending its header and its lines below the earlier ones' (the mark only at
// the file's start): the lines of each run, in order, have that run's facts,
// and the file holds exactly as many runs as runs gives.
std::wstring HostLogFormProblem(std::string_view bytes, std::span<const HostLogRun> runs);

}  // namespace keltinst::core
