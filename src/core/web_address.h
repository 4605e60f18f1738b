// Text work of the web actions: the browser address with the product parameters,
// the bounded result line, and the HTTP check's status rule and headers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace keltinst::core {

// url "_" language "_" version "_" installationType, joined as they are: no names,
// no "?" or "&", no encoding, no trimming.
std::wstring JoinAddressWithParameters(std::wstring_view url, std::wstring_view language,
                                       std::wstring_view version, std::wstring_view installationType);

// text when it has at most maxChars characters; else its start followed by "...",
// maxChars characters in all (just the start of "..." when maxChars is below 4).
std::wstring ShortenForLine(std::wstring_view text, std::size_t maxChars);

// The decimal value of the status text that HttpQueryInfo returns: its leading
// digits. No digit, or a value beyond 32 bits, gives 0 (a status never accepted).
unsigned ParseHttpStatus(std::wstring_view text);

// 200, 206, 302 and 303 count as an answering server; every other code does not.
bool IsAcceptedHttpStatus(unsigned status);

// "Host: " host CR LF, the header the check adds to its request.
std::wstring HostHeader(std::wstring_view host);

}  // namespace keltinst::core
