// UTF-8 and wide text: the forms of outside text (a libmsi record's strings, a
// command line, a terminal's output) and of the check's own strings.
#pragma once

#include <string>
#include <string_view>

namespace keltinst::core {

// UTF-8 as wide text (UTF-16 where wchar_t has 16 bits, UTF-32 otherwise). A
// byte that starts no valid sequence (a stray continuation byte, an overlong
// form, a surrogate, a value above U+10FFFF, a cut sequence) becomes U+FFFD, one
// for each such byte; the rest of the text is kept.
std::wstring WideFromUtf8(std::string_view text);

// Wide text as UTF-8; a lone surrogate (or, with 32-bit wchar_t, a value that is
// no Unicode scalar) becomes U+FFFD.
std::string Utf8FromWide(std::wstring_view text);

}  // namespace keltinst::core
