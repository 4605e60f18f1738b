// A SHA256SUMS file as sha256sum writes it: a line per file, the digest in
// hex, two blanks (or a blank and '*') and the file's path relative to the
// file's folder, '/' between its parts.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace keltinst::core {

inline constexpr std::size_t kSha256SumsMaxBytes = 1024 * 1024;
inline constexpr std::size_t kSha256SumsMaxFiles = 10000;
inline constexpr std::size_t kSha256SumsMaxPath = 240;

struct Sha256Sum {
    std::array<unsigned char, 32> digest{};
    std::string path;  // as written, '/' between its parts
};

struct Sha256SumsError {
    std::size_t line = 0;  // 0: the file as a whole
    std::string message;
};

// The entries of text in order. False with the line and the problem for a line
// of another form, a path that is absolute, has an empty part or one ending
// with a dot or a blank (".", "..", "...", as Windows drops them), a backslash, a colon or a character outside printable ASCII, a path listed
// twice (in any letter case), or text over the bounds above.
bool ParseSha256Sums(std::string_view text, std::vector<Sha256Sum>& sums, Sha256SumsError& error);

}  // namespace keltinst::core
