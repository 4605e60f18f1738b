// MatchHardwareId: agrees with a plain dynamic-programming star matcher (letters
// folded), never reads outside its inputs, and a literal pattern matches only an
// ID of its own length.
#include "core/hardware_id_pattern.h"
#include "fuzz_input.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// Folds ASCII letters alone; other characters must match exactly.
wchar_t Fold(wchar_t c)
{
    return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

// Goes through the pattern one character at a time, keeping for every prefix of the ID whether the
// pattern so far matches it. Without stars a '*' is compared as a plain character.
bool ReferenceMatch(std::wstring_view id, std::wstring_view pattern, bool stars)
{
    // matched[j]: pattern[0, i) matches id[0, j).
    std::vector<char> matched(id.size() + 1, 0);
    // An empty pattern matches the empty prefix and no other.
    matched[0] = 1;
    for (const wchar_t p : pattern) {
        std::vector<char> next(id.size() + 1, 0);
        if (stars && p == L'*') {
            // A star extends every match so far to all longer prefixes. For "A*" on "abc" the row
            // after A is 0 1 0 0 and after the star 0 1 1 1, so the whole ID matches.
            char any = 0;
            for (std::size_t j = 0; j <= id.size(); ++j) {
                any = static_cast<char>(any | matched[j]);
                next[j] = any;
            }
        } else {
            // next[0] stays 0, since a plain character cannot match an empty prefix.
            for (std::size_t j = 1; j <= id.size(); ++j)
                next[j] = static_cast<char>(matched[j - 1] && Fold(id[j - 1]) == Fold(p));
        }
        matched.swap(next);
    }
    return matched[id.size()] != 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    keltfuzz::FuzzInput input(data, size);
    const std::uint32_t split = input.Number(4096);
    const std::wstring text = input.WideRest();
    const std::wstring argument = text.substr(0, std::min<std::size_t>(split, text.size()));
    const std::wstring id = text.substr(argument.size());

    const keltinst::core::HardwareIdPattern pattern = keltinst::core::ParseHardwareIdPattern(argument);
    const bool matches = keltinst::core::MatchHardwareId(id, pattern);
    if (!pattern.wildcardPosition && matches && id.size() != pattern.text.size())
        std::abort();
    if (matches != ReferenceMatch(id, pattern.text, pattern.wildcardPosition.has_value()))
        std::abort();

    const std::vector<std::wstring_view> ids = keltinst::core::SplitIdList(text.data(), text.size());
    for (const std::wstring_view one : ids) {
        if (one.empty() || one.find(L'\0') != std::wstring_view::npos)
            std::abort();
    }
    // The result is not checked; the call is made to exercise the list matcher on the split IDs.
    keltinst::core::MatchIdList(ids, pattern);
    return 0;
}
