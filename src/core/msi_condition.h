// Installer conditions (the Condition column of the sequence tables) compared
// as logic: does one condition hold wherever another one does?
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace keltinst::core {

enum class Implication {
    Holds,    // wherever the premise is true, the conclusion is true too
    Fails,    // some state of the properties makes the premise true and the conclusion false
    Unknown,     // a condition could not be read
    TooComplex,  // too many terms, tokens or levels to compare within the check's bound
};

// Compares two conditions term by term: each comparison or bare property is a
// term that is true or false on its own, except that the terms about one
// property keep to what one value can be (PROP="A" and PROP="B" exclude each
// other; PROP="A" means PROP is set; PROP="" means it is not). An empty
// condition is true. Numeric comparisons are terms of their own, so
// "VersionNT >= 601" does not imply "VersionNT > 500" here.
// The comparison tries every assignment of the terms: its work, the assignments
// times the size of both conditions, is capped (kMaxConditionWork), and a pair
// that would need more is TooComplex rather than a guess.
inline constexpr unsigned long kMaxConditionWork = 1ul << 17;
Implication ConditionImplies(std::wstring_view premise, std::wstring_view conclusion);

// Whether the condition names the property (outside string literals); property
// names compare with case.
bool ConditionReadsProperty(std::wstring_view condition, std::wstring_view property);

// The names a condition reads, outside string literals, each once and in order
// (a component's or feature's state with its prefix: "$Service"); empty when the
// condition cannot be read.
std::vector<std::wstring> ConditionNames(std::wstring_view condition);

}  // namespace keltinst::core
