/*
 * Parses a hardware-ID pattern once and then matches it against single IDs or a list of them.
 * Parsing decides between literal and wildcard by setting or omitting the star position, and
 * matching branches on that alone. SplitIdList turns a multi-string buffer into the views that
 * MatchIdList takes.
 */
#include "core/hardware_id_pattern.h"

namespace keltinst::core {

namespace {

wchar_t FoldLetter(wchar_t c)
{
    return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

bool SameCharacter(wchar_t a, wchar_t b)
{
    return FoldLetter(a) == FoldLetter(b);
}

// text begins with part (over the whole length of part).
bool StartsWithFolded(std::wstring_view text, std::wstring_view part)
{
    if (text.size() < part.size())
        return false;
    for (std::size_t i = 0; i < part.size(); ++i) {
        if (!SameCharacter(text[i], part[i]))
            return false;
    }
    return true;
}

bool EqualsFolded(std::wstring_view a, std::wstring_view b)
{
    return a.size() == b.size() && StartsWithFolded(a, b);
}

// Walks the pattern part by part without backtracking. With "A*BC*D" and "axbbcyd", "A" fits the
// start, "BC" is found at index 3 and moves idCursor to 5, and "D" ends the remaining "yd", so the
// ID matches.
bool MatchWildcard(std::wstring_view id, std::wstring_view pattern, std::size_t firstStar)
{
    if (!StartsWithFolded(id, pattern.substr(0, firstStar)))
        return false;

    std::size_t patternCursor = firstStar;
    // The matched prefix is firstStar characters long, so idCursor starts within the ID; it never
    // passes the end, which substr requires.
    std::size_t idCursor = firstStar;
    while (patternCursor < pattern.size()) {
        // Skipping stars one at a time makes "**" act like "*" and keeps each segment non-empty
        // for front() below. A pattern ending in a star leaves the loop and accepts whatever
        // remains of the ID.
        if (pattern[patternCursor] == L'*') {
            ++patternCursor;
            continue;
        }
        const std::size_t nextStar = pattern.find(L'*', patternCursor);
        if (nextStar == std::wstring_view::npos) {
            // The last part must end the ID.
            const std::wstring_view segment = pattern.substr(patternCursor);
            const std::wstring_view rest = id.substr(idCursor);
            // Only text not yet consumed may satisfy the last part: "AB*BC" rejects "ABC", since
            // just "C" remains. The size test comes first to keep the subtraction from wrapping.
            return rest.size() >= segment.size() && EqualsFolded(rest.substr(rest.size() - segment.size()), segment);
        }
        const std::wstring_view segment = pattern.substr(patternCursor, nextStar - patternCursor);
        for (;;) {
            while (idCursor < id.size() && !SameCharacter(id[idCursor], segment.front()))
                ++idCursor;
            if (idCursor >= id.size())
                return false;
            if (StartsWithFolded(id.substr(idCursor), segment))
                break;
            // Moves one character only, because a match may begin inside the failed attempt, as
            // "BC" does in "bbc".
            ++idCursor;
        }
        idCursor += segment.size();
        patternCursor = nextStar;
    }
    return true;
}

}  // namespace

HardwareIdPattern ParseHardwareIdPattern(std::wstring_view hardwareId)
{
    // The order matters: "@'A*B" becomes the literal "A*B", while in "'@A" the at sign stays part
    // of the text.
    if (!hardwareId.empty() && hardwareId.front() == L'@')
        hardwareId.remove_prefix(1);
    HardwareIdPattern pattern;
    if (!hardwareId.empty() && hardwareId.front() == L'\'') {
        hardwareId.remove_prefix(1);
        pattern.text = hardwareId;
        return pattern;
    }
    pattern.text = hardwareId;
    // Searched after the at sign is gone, so the position is an index into the stored text.
    if (const std::size_t star = hardwareId.find(L'*'); star != std::wstring_view::npos)
        pattern.wildcardPosition = star;
    return pattern;
}

bool MatchHardwareId(std::wstring_view id, const HardwareIdPattern& pattern)
{
    if (!pattern.wildcardPosition)
        return EqualsFolded(id, pattern.text);
    return MatchWildcard(id, pattern.text, *pattern.wildcardPosition);
}

bool MatchIdList(std::span<const std::wstring_view> ids, const HardwareIdPattern& pattern)
{
    for (const std::wstring_view id : ids) {
        if (MatchHardwareId(id, pattern))
            return true;
    }
    return false;
}

std::vector<std::wstring_view> SplitIdList(const wchar_t* multiString, std::size_t capacity)
{
    std::vector<std::wstring_view> ids;
    if (multiString == nullptr)
        return ids;
    std::size_t start = 0;
    while (start < capacity && multiString[start] != L'\0') {
        std::size_t end = start;
        while (end < capacity && multiString[end] != L'\0')
            ++end;
        // The views point into multiString, so the buffer must outlive them. A last string cut off
        // by capacity is still returned.
        ids.emplace_back(multiString + start, end - start);
        start = end + 1;
    }
    return ids;
}

}  // namespace keltinst::core
