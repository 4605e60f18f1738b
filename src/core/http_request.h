// The request head that the kit's loopback server records, as a scenario
// writes it: its lines, each ended by CR LF, then the blank line. Compared byte
// for byte, and shown with its line ends visible.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace keltinst::core {

// The most the loopback server records of all the requests it receives, and
// the most the kit reads of that record.
inline constexpr std::size_t kHttpRecordMaxBytes = 64 * 1024;

// The bytes of a request head of these lines (UTF-8): each line and CR LF, then
// CR LF for the blank line that ends the head.
std::string HttpRequestHead(const std::vector<std::wstring>& lines);

// bytes as one line of text: printable ASCII as it is, a backslash as "\\", CR
// as "\r", LF as "\n", every other byte as "\xNN"; none: "(nothing received)".
std::wstring ShowHttpBytes(std::string_view bytes);

}  // namespace keltinst::core
