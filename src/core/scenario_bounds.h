// The bounds of what a scenario may hand on, checked on its values as they are
// on this machine: every path expanded and of a plain form, below a folder the
// scenario may change (or the kit's fixtures, for what is only read), every
// property of a package or the setup host one that the kit declares for it and
// of the form it declares, every INF of a host step one of the kit's fixtures.
// The kit checks a scenario so when it reads the file, with the folders of the
// run, and each step again right before it runs, with the values of then.
#pragma once

#include "core/scenario.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace keltinst::core {

// The longest path the kit hands to a file call: MAX_PATH without its end.
inline constexpr std::size_t kScenarioMaxPath = 259;

// What keeps a path from being plain: a drive and a backslash ("C:\"), then
// names, none of them empty, "." or "..", ending in a dot or a blank, or
// holding ":" (a stream), "/", a wildcard, a quote, "<", ">", "|" or a
// control character; no device or UNC prefix ("\\?\", "\\.\", "\\server");
// at most maxLength characters. Empty for a plain path.
std::wstring PathFormProblem(std::wstring_view path, std::size_t maxLength = kScenarioMaxPath);

// The form of a property that a scenario may give a package or the setup host.
enum class PropertyForm {
    Path,    // a plain path below ${Work}, ${Fixtures} or a folder the scenario touches
    Url,     // http://127.0.0.1:PORT/... or the kit's own scheme keltconform:...
    Number,      // decimal digits
    Words,       // one of the declaration's words, exactly
    HardwareId,  // a hardware ID of the kit's own (*KELT..., ROOT\KELT...)
    // a hardware ID of the kit's own whose service name, which the driver
    // package install starts, is one of the kit's services or none at all
    ServiceHardwareId,
    Text,        // any text without control characters: data the package stores, never a path it uses
};

// One line of the kit's packages\properties.txt: "PACKAGE PROPERTY FORM
// [WORD...]". PACKAGE is a package's file name, or a pattern of it with one
// "*" (sample-*.msi); "kelthost.exe" declares the setup host's --property.
struct PropertyDeclaration {
    std::wstring package;
    std::wstring property;
    PropertyForm form = PropertyForm::Words;
    std::vector<std::wstring> words;
};

inline constexpr std::size_t kMaxPropertyDeclarations = 256;
inline constexpr std::wstring_view kHostDeclarations = L"kelthost.exe";

// Reads the declarations (comments start with "#"); false with the line and
// the problem for a line out of the form or over the bounds of a scenario file.
bool ParsePropertyDeclarations(std::wstring_view text, std::vector<PropertyDeclaration>& declarations,
                               ScenarioError& error);

// A host step's words as kelthost reads them.
struct HostCommand {
    std::wstring exportName;
    std::vector<std::optional<std::wstring>> arguments;  // nullopt: "--null"
    std::vector<std::pair<std::wstring, std::wstring>> properties;
    std::optional<std::wstring> data;
};
// False with the problem for words kelthost refuses.
using HostCommandReader =
    std::function<bool(const std::vector<std::wstring>& words, HostCommand& command, std::wstring& problem)>;

struct ScenarioBounds {
    // The ${...} names with their values on this machine (a value not known
    // yet, such as ${ServerPort} before its server runs, a stand-in of its form).
    std::vector<ScenarioVariable> vars;
    std::vector<PropertyDeclaration> declarations;
    HostCommandReader readHost;
};

// What in the step breaks a bound, with its values expanded; empty: nothing.
std::wstring StepBoundsProblem(const Scenario& scenario, const ScenarioStep& step, const ScenarioBounds& bounds);

// Every touch, step and check of the scenario, expanded with the bounds'
// names: false with the line (and the included file) of the first statement
// that breaks a bound, and the bound.
bool CheckScenarioBounds(const Scenario& scenario, const ScenarioBounds& bounds, ScenarioError& error);

}  // namespace keltinst::core
