// The conformance kit's scenario files: a plain-text description of a product's
// steps (install, repair, upgrade, removal, a setup-host call, set-up of the
// registry) and of what must hold after each step. The parser is bounded: a
// file, a line, the steps and the checks have fixed capacities, and every
// limit that is reached is an error naming the line.
//
// Format, one statement a line ("#" starts a comment line, indentation is free):
//
//   scenario NAME                     first statement
//   about TEXT...                     one line of description
//   package FILE.msi                  each package the steps use
//   touch key VIEW KEY                what the scenario may change: it is saved
//   touch value VIEW KEY NAME         before the first step and put back after
//   touch service NAME                the last, whatever the result
//   touch folder PATH
//   touch device HARDWARE_ID          a device of the kit's own class
//   step KIND ARGS...                 install|repair|upgrade|remove PKG [P=V...],
//                                     host EXPORT [ARG...], set-reg, set-reg-bytes
//                                     (a value's type and its bytes in hex), del-reg,
//                                     del-key, start-service, stop-service, write-file,
//                                     delete-file, device-add HARDWARE_ID,
//                                     http-server STATUS (a loopback
//                                     server: ${ServerPort}), http-server-stop,
//                                     wait-desktop (the shell's desktop window), wait,
//                                     wait-file PATH (until the file is there),
//                                     checks (more checks of what the step before
//                                     left, e.g. those that only one engine shows)
//   skip ENGINE FACT...               this step cannot run on ENGINE (wine|windows)
//   only ENGINE FACT...               this step is ENGINE's own way (not a skip)
//   timeout SECONDS                   this step's time (default 120, at most 900):
//                                     a step still running then is ended and fails
//   [ENGINE:] CHECK ARGS...           after the step: exit, property, property-code,
//                                     action, last-action, reg, reg-exact, reg-bytes,
//                                     key, values, file,
//                                     files, text,
//                                     service, device, products, recorded,
//                                     line-like, no-line, log, log-of, host-log,
//                                     request
//   group NAME ... end-group          checks that steps share: "use NAME" in a step
//                                     appends them there
//   include FILE.checks               the groups of a file beside the scenario's,
//                                     which holds groups and comments only
//
// "text PATH TEXT" compares a file's lines joined by blanks. "log", "log-of
// ACTION", "host-log" and "request" (the loopback server's record, byte for
// byte) open a block of literal lines that ends with a line "end"; "(empty)"
// stands for an empty line. Words are separated by
// blanks; a word in double quotes may hold blanks ("" is a quote inside it).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace keltinst::core {

inline constexpr std::size_t kScenarioMaxBytes = 256 * 1024;
inline constexpr std::size_t kScenarioMaxLineLength = 2048;
inline constexpr std::size_t kScenarioMaxSteps = 64;
inline constexpr std::size_t kScenarioMaxChecks = 128;  // per step
inline constexpr std::size_t kScenarioMaxBlockLines = 64;
inline constexpr std::size_t kScenarioMaxWords = 32;
inline constexpr std::size_t kScenarioMaxTouches = 32;
inline constexpr std::size_t kScenarioMaxPackages = 8;
inline constexpr std::size_t kScenarioMaxExpanded = 8192;
inline constexpr std::size_t kScenarioMaxGroups = 16;
inline constexpr std::size_t kScenarioMaxIncludes = 4;
// A step's time: "timeout SECONDS" after it sets its own, within these bounds.
inline constexpr unsigned kScenarioDefaultStepSeconds = 120;
inline constexpr unsigned kScenarioMaxStepSeconds = 900;
// The characters of the checks that "use" copies into steps, all together.
inline constexpr std::size_t kScenarioMaxCheckText = 1024 * 1024;

enum class Engine { Any, Windows, Wine };

struct ScenarioCheck {
    Engine engine = Engine::Any;
    std::wstring kind;
    std::vector<std::wstring> args;
    std::vector<std::wstring> lines;  // the block of log, log-of, host-log and request
    std::size_t line = 0;
    std::wstring file;  // the included file the check is written in; empty: the scenario's
};

struct ScenarioStep {
    std::wstring kind;
    std::vector<std::wstring> args;
    Engine skipOn = Engine::Any;  // Any: runs everywhere
    std::wstring skipFact;
    Engine onlyOn = Engine::Any;  // Any: runs everywhere
    std::wstring onlyFact;
    // How long the step may take before it is ended and fails.
    unsigned timeoutSeconds = 0;  // 0: kScenarioDefaultStepSeconds
    std::vector<ScenarioCheck> checks;
    std::size_t line = 0;
};

enum class TouchKind { Key, Value, Service, Folder, Device };

// The kit's own device setup class: the only class it makes devices in or
// whose keys it touches.
inline constexpr std::wstring_view kKitDeviceClass = L"{8F2B6C1E-3A4D-4E5F-9B7A-1C2D3E4F5A6B}";

struct ScenarioTouch {
    TouchKind kind = TouchKind::Key;
    std::wstring view;  // "64" or "32" for keys and values
    std::wstring path;  // key, service name, folder or hardware ID
    std::wstring name;  // value name
    std::size_t line = 0;
};

struct Scenario {
    std::wstring name;
    std::wstring about;
    std::vector<std::wstring> packages;
    std::vector<ScenarioTouch> touches;
    std::vector<ScenarioStep> steps;
};

struct ScenarioError {
    std::size_t line = 0;
    std::wstring message;
    std::wstring file;  // the included file the line is in; empty: the scenario's
};

// Reads an included file by its plain name (NAME.checks): false when it cannot.
// The text may be at most kScenarioMaxBytes long.
using ScenarioIncludeReader = std::function<bool(const std::wstring& name, std::wstring& text)>;

// Splits a statement into words (blanks between, double quotes around a word
// that holds blanks, "" a quote inside). False for an open quote or too many words.
bool SplitScenarioWords(std::wstring_view line, std::vector<std::wstring>& words);

// Without a reader, an "include" statement is an error.
bool ParseScenario(std::wstring_view text, Scenario& scenario, ScenarioError& error,
                   const ScenarioIncludeReader& reader = nullptr);

// Whether the kit may change this: only its own keys, services and folders,
// and the few system values a scenario must change (saved and put back).
// Folders and keys are compared without regard to letter case, after
// "${ProgramFiles}" and "${Work}" are the only roots a folder may have.
bool IsOwnTouch(const ScenarioTouch& touch);

// Replaces ${Name} by its value from vars ($$ is a lone $). False for an
// unknown name, an unterminated ${ or a result over kScenarioMaxExpanded.
struct ScenarioVariable {
    std::wstring name;
    std::wstring value;
};
bool ExpandScenarioText(std::wstring_view text, const std::vector<ScenarioVariable>& vars, std::wstring& out);

}  // namespace keltinst::core
