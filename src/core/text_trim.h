// Trimming of the text that deferred actions receive.
#pragma once

#include <string>
#include <string_view>

namespace keltinst::core {

// text without leading and trailing space, tab, CR and LF; a text made only of
// these characters becomes empty. Other white space is kept.
std::wstring TrimWhitespace(std::wstring_view text);

}  // namespace keltinst::core
