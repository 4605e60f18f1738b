// The kinds of steps and checks of a scenario file: each with its name, its
// arguments as the file writes them, and what the parser checks of them. The
// text helpers here are those the parser and the kinds share.
#pragma once

#include "core/scenario.h"

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace keltinst::core {

struct ScenarioKind {
    std::wstring_view name;
    std::wstring_view arguments;  // "VIEW KEY NAME TYPE DATA"
    // What is wrong with the arguments of a statement of this kind in the
    // scenario read so far; empty: nothing.
    std::wstring (*check)(const ScenarioKind& kind, const Scenario& scenario, const std::vector<std::wstring>& args);
    bool opensBlock = false;  // its lines follow, up to "end"
};

std::span<const ScenarioKind> ScenarioStepKinds();
std::span<const ScenarioKind> ScenarioCheckKinds();
const ScenarioKind* FindScenarioKind(std::span<const ScenarioKind> kinds, std::wstring_view name);

namespace scenario_text {

bool EqualNoCase(std::wstring_view a, std::wstring_view b);
// path is root itself or lies below it ("root\...").
bool IsAtOrBelow(std::wstring_view path, std::wstring_view root);
// path starts with prefix (not only at a separator): "KeltConform Squid" is
// under "Kelt".
bool StartsWithNoCase(std::wstring_view path, std::wstring_view prefix);
bool IsView(std::wstring_view word);
bool IsOneOf(std::wstring_view word, std::initializer_list<std::wstring_view> list);

}  // namespace scenario_text

}  // namespace keltinst::core
