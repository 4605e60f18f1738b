// Hardware-ID patterns as a package names them, and their matching against the
// IDs that a device reports.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace keltinst::core {

struct HardwareIdPattern {
    std::wstring text;
    // Position of the first star in text; none for a literal pattern.
    std::optional<std::size_t> wildcardPosition;
};

// A leading at sign is dropped, then a leading apostrophe; a pattern that began
// with the apostrophe is literal (its stars are ordinary characters). Otherwise
// the first star, if any, is the wildcard position.
HardwareIdPattern ParseHardwareIdPattern(std::wstring_view hardwareId);

// Letters A-Z and a-z compare without regard to case; every other character
// matches only itself. A literal pattern matches an equal ID. A wildcard pattern
// needs the text before its first star at the start of the ID; each middle part
// between stars is taken at its first occurrence after what matched before, and
// the part after the last star must end the ID.
bool MatchHardwareId(std::wstring_view id, const HardwareIdPattern& pattern);

// True when one of ids matches (in order); an empty list matches nothing.
bool MatchIdList(std::span<const std::wstring_view> ids, const HardwareIdPattern& pattern);

// The strings of a double-terminated multi-string up to its first empty one.
// Reads up to capacity characters and never past them.
std::vector<std::wstring_view> SplitIdList(const wchar_t* multiString, std::size_t capacity);

}  // namespace keltinst::core
