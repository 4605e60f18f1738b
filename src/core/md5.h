// MD5 message digest (RFC 1321) and the installation-hash text of a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace keltinst::core {

inline constexpr std::size_t kMd5DigestBytes = 16;

// The computation state: chaining words A, B, C, D, the message length in bits as
// two 32-bit words (low word first), and the bytes of a block not yet processed.
struct Md5Context {
    std::uint32_t state[4];
    std::uint32_t count[2];
    unsigned char buffer[64];
};

void Md5Init(Md5Context& context);
void Md5Update(Md5Context& context, const unsigned char* input, std::size_t length);
// Pads, appends the length and writes the digest; the context is wiped afterwards
// and must be initialised again before it is reused.
void Md5Final(unsigned char (&digest)[kMd5DigestBytes], Md5Context& context);

// The digest as the installation hash writes it: each byte in lower-case
// hexadecimal without a leading zero (0x01 is "1", 0x00 is "0"), no separator.
std::wstring Md5DigestText(const unsigned char (&digest)[kMd5DigestBytes]);

// Size of each read of GetFileMd5String.
inline constexpr std::size_t kMd5FileChunkBytes = 2048;

// The digest text of a file read in binary mode, 2048 bytes at a time. The empty
// text when the path is empty, the file cannot be opened or holds no byte; a read
// error ends the input where it happened.
std::wstring GetFileMd5String(std::wstring_view path);

}  // namespace keltinst::core
