#include "core/md5.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace keltinst::core {

namespace {

// The shift must lie between 1 and 31, since 0 would shift right by the full 32 bits, which is
// undefined. The rounds use 4 to 23.
constexpr std::uint32_t Rotl(std::uint32_t value, int shift)
{
    return (value << shift) | (value >> (32 - shift));
}

// The four auxiliary functions, in the forms that keep the dependency chain on b
// short: F and I as written in the RFC with one operation fewer, G as the sum of
// two disjoint masks so that its half without b can be added early.
constexpr std::uint32_t F(std::uint32_t b, std::uint32_t c, std::uint32_t d) { return d ^ (b & (c ^ d)); }
constexpr std::uint32_t H(std::uint32_t b, std::uint32_t c, std::uint32_t d) { return b ^ c ^ d; }
constexpr std::uint32_t I(std::uint32_t b, std::uint32_t c, std::uint32_t d) { return c ^ (b | ~d); }

// Only a is rewritten. Transform passes its four variables in rotated order, so the word one step
// has just written is the next step's b. This chain makes the order of the steps part of the
// result.
inline void StepF(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t x,
                  std::uint32_t t, int s)
{
    a = Rotl(a + F(b, c, d) + x + t, s) + b;
}

inline void StepG(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t x,
                  std::uint32_t t, int s)
{
    // Together the two masks take the bit of b where d has a one, and the bit of c where d has a
    // zero.
    a = a + x + t + (c & ~d);
    a = Rotl(a + (b & d), s) + b;
}

inline void StepH(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t x,
                  std::uint32_t t, int s)
{
    a = Rotl(a + H(b, c, d) + x + t, s) + b;
}

inline void StepI(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t x,
                  std::uint32_t t, int s)
{
    a = Rotl(a + I(b, c, d) + x + t, s) + b;
}

// The sixteen little-endian words of one block.
inline void DecodeBlock(std::uint32_t (&words)[16], const unsigned char* block)
{
    if constexpr (std::endian::native == std::endian::little) {
        // Copying works for a block at any address; Md5Update passes pointers into the caller's
        // input, which need not be aligned for 32-bit reads.
        std::memcpy(words, block, sizeof words);
    } else {
        for (int i = 0; i < 16; ++i) {
            const unsigned char* p = block + 4 * i;
            // Bytes 01 02 03 04 give 0x04030201. The casts come before the shifts because a byte
            // of 0x80 or more moved up by 24 would not fit a signed int.
            words[i] = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                       static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
        }
    }
}

// Reads exactly 64 bytes from block and updates state in place. Each of the four rounds uses all
// sixteen words once, in its own order. Word index, constant and shift belong together in each
// step, so swapping any of them changes every digest.
void Transform(std::uint32_t (&state)[4], const unsigned char* block)
{
    std::uint32_t x[16];
    DecodeBlock(x, block);
    std::uint32_t a = state[0];
    std::uint32_t b = state[1];
    std::uint32_t c = state[2];
    std::uint32_t d = state[3];

    // Round 1
    StepF(a, b, c, d, x[0], 0xd76aa478, 7);
    StepF(d, a, b, c, x[1], 0xe8c7b756, 12);
    StepF(c, d, a, b, x[2], 0x242070db, 17);
    StepF(b, c, d, a, x[3], 0xc1bdceee, 22);
    StepF(a, b, c, d, x[4], 0xf57c0faf, 7);
    StepF(d, a, b, c, x[5], 0x4787c62a, 12);
    StepF(c, d, a, b, x[6], 0xa8304613, 17);
    StepF(b, c, d, a, x[7], 0xfd469501, 22);
    StepF(a, b, c, d, x[8], 0x698098d8, 7);
    StepF(d, a, b, c, x[9], 0x8b44f7af, 12);
    StepF(c, d, a, b, x[10], 0xffff5bb1, 17);
    StepF(b, c, d, a, x[11], 0x895cd7be, 22);
    StepF(a, b, c, d, x[12], 0x6b901122, 7);
    StepF(d, a, b, c, x[13], 0xfd987193, 12);
    StepF(c, d, a, b, x[14], 0xa679438e, 17);
    StepF(b, c, d, a, x[15], 0x49b40821, 22);

    // Round 2
    StepG(a, b, c, d, x[1], 0xf61e2562, 5);
    // The word index moves on by 5 modulo 16 in this round: 1, 6, 11, then 16 becomes 0.
    StepG(d, a, b, c, x[6], 0xc040b340, 9);
    StepG(c, d, a, b, x[11], 0x265e5a51, 14);
    StepG(b, c, d, a, x[0], 0xe9b6c7aa, 20);
    StepG(a, b, c, d, x[5], 0xd62f105d, 5);
    StepG(d, a, b, c, x[10], 0x02441453, 9);
    StepG(c, d, a, b, x[15], 0xd8a1e681, 14);
    StepG(b, c, d, a, x[4], 0xe7d3fbc8, 20);
    StepG(a, b, c, d, x[9], 0x21e1cde6, 5);
    StepG(d, a, b, c, x[14], 0xc33707d6, 9);
    StepG(c, d, a, b, x[3], 0xf4d50d87, 14);
    StepG(b, c, d, a, x[8], 0x455a14ed, 20);
    StepG(a, b, c, d, x[13], 0xa9e3e905, 5);
    StepG(d, a, b, c, x[2], 0xfcefa3f8, 9);
    StepG(c, d, a, b, x[7], 0x676f02d9, 14);
    StepG(b, c, d, a, x[12], 0x8d2a4c8a, 20);

    // Round 3
    StepH(a, b, c, d, x[5], 0xfffa3942, 4);
    // Here the index moves on by 3 from 5: 5, 8, 11, 14, then 17 becomes 1.
    StepH(d, a, b, c, x[8], 0x8771f681, 11);
    StepH(c, d, a, b, x[11], 0x6d9d6122, 16);
    StepH(b, c, d, a, x[14], 0xfde5380c, 23);
    StepH(a, b, c, d, x[1], 0xa4beea44, 4);
    StepH(d, a, b, c, x[4], 0x4bdecfa9, 11);
    StepH(c, d, a, b, x[7], 0xf6bb4b60, 16);
    StepH(b, c, d, a, x[10], 0xbebfbc70, 23);
    StepH(a, b, c, d, x[13], 0x289b7ec6, 4);
    StepH(d, a, b, c, x[0], 0xeaa127fa, 11);
    StepH(c, d, a, b, x[3], 0xd4ef3085, 16);
    StepH(b, c, d, a, x[6], 0x04881d05, 23);
    StepH(a, b, c, d, x[9], 0xd9d4d039, 4);
    StepH(d, a, b, c, x[12], 0xe6db99e5, 11);
    StepH(c, d, a, b, x[15], 0x1fa27cf8, 16);
    StepH(b, c, d, a, x[2], 0xc4ac5665, 23);

    // Round 4
    StepI(a, b, c, d, x[0], 0xf4292244, 6);
    // Here the index moves on by 7 from 0: 0, 7, 14, then 21 becomes 5.
    StepI(d, a, b, c, x[7], 0x432aff97, 10);
    StepI(c, d, a, b, x[14], 0xab9423a7, 15);
    StepI(b, c, d, a, x[5], 0xfc93a039, 21);
    StepI(a, b, c, d, x[12], 0x655b59c3, 6);
    StepI(d, a, b, c, x[3], 0x8f0ccc92, 10);
    StepI(c, d, a, b, x[10], 0xffeff47d, 15);
    StepI(b, c, d, a, x[1], 0x85845dd1, 21);
    StepI(a, b, c, d, x[8], 0x6fa87e4f, 6);
    StepI(d, a, b, c, x[15], 0xfe2ce6e0, 10);
    StepI(c, d, a, b, x[6], 0xa3014314, 15);
    StepI(b, c, d, a, x[13], 0x4e0811a1, 21);
    StepI(a, b, c, d, x[4], 0xf7537e82, 6);
    StepI(d, a, b, c, x[11], 0xbd3af235, 10);
    StepI(c, d, a, b, x[2], 0x2ad7d2bb, 15);
    StepI(b, c, d, a, x[9], 0xeb86d391, 21);

    // The old state is added to the mixed words, so the block step cannot simply be run backwards.
    // The sums wrap modulo 2^32, which unsigned arithmetic guarantees.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

// Writes the low byte first whatever the byte order of the machine: 0x67452301 becomes 01 23 45
// 67. The length field and the digest both rely on this.
void EncodeWord(unsigned char* out, std::uint32_t value)
{
    out[0] = static_cast<unsigned char>(value);
    out[1] = static_cast<unsigned char>(value >> 8);
    out[2] = static_cast<unsigned char>(value >> 16);
    out[3] = static_cast<unsigned char>(value >> 24);
}

// A wipe that the optimiser may not drop as a dead store.
void Wipe(void* memory, std::size_t length)
{
    volatile unsigned char* p = static_cast<volatile unsigned char*>(memory);
    while (length-- != 0)
        *p++ = 0;
}

// Used for both the allocation and setvbuf, which must agree, or the stream could write past the
// end of the buffer.
constexpr std::size_t kStreamBufferBytes = 64 * 1024;

// unique_ptr does not call its deleter for a null pointer, so fclose is not reached after a failed
// open.
struct FileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

#ifdef _WIN32
UniqueFile OpenForBinaryReading(const std::wstring& path)
{
    // Binary mode matters: text mode would translate line ends, and the digest would no longer be
    // that of the stored bytes.
    return UniqueFile(_wfopen(path.c_str(), L"rb"));
}
#else
// Outside Windows the C library takes narrow names: the path goes as UTF-8.
UniqueFile OpenForBinaryReading(const std::wstring& path)
{
    std::string name;
    name.reserve(path.size());
    for (const wchar_t wide : path) {
        const auto c = static_cast<std::uint32_t>(wide);
        if (c < 0x80) {
            name += static_cast<char>(c);
        } else if (c < 0x800) {
            // The first byte carries the top bits and marks the length; each later byte carries
            // six bits under 0x80. U+00E9 becomes C3 A9.
            name += static_cast<char>(0xC0 | (c >> 6));
            name += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            name += static_cast<char>(0xE0 | (c >> 12));
            name += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            name += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            name += static_cast<char>(0xF0 | (c >> 18));
            name += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            name += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            name += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return UniqueFile(std::fopen(name.c_str(), "rb"));
}
#endif

}  // namespace

// The buffer is left unset, because a count of zero already says that it holds nothing.
void Md5Init(Md5Context& context)
{
    context.count[0] = 0;
    context.count[1] = 0;
    context.state[0] = 0x67452301;
    context.state[1] = 0xefcdab89;
    context.state[2] = 0x98badcfe;
    context.state[3] = 0x10325476;
}

void Md5Update(Md5Context& context, const unsigned char* input, std::size_t length)
{
    // Besides saving work, this lets a caller pass a null input with length 0, as it never reaches
    // memcpy.
    if (length == 0)
        return;
    // The count is in bits, so the shift gives bytes and the mask the fill of the buffer: after 70
    // bytes the count is 560, and 70 & 63 leaves 6.
    std::size_t index = (context.count[0] >> 3) & 0x3F;

    // The bit count is kept modulo 2^64 in two words, as the length field is.
    const std::uint64_t bits = static_cast<std::uint64_t>(length) << 3;
    const std::uint32_t low = context.count[0] + static_cast<std::uint32_t>(bits);
    // An unsigned sum that wrapped is smaller than what it started from, which reveals the carry:
    // 0xFFFFFFF8 plus 16 gives 8, and one goes to the high word. The comparison needs the old low
    // word, so that is replaced only afterwards.
    context.count[1] += static_cast<std::uint32_t>(bits >> 32) + (low < context.count[0] ? 1u : 0u);
    context.count[0] = low;

    if (index != 0) {
        const std::size_t room = 64 - index;
        // With 6 bytes waiting, room is 58: 57 more are just stored, while 58 complete the block
        // and go on to Transform. A full block is therefore never left in the buffer, and index 0
        // means that it is empty.
        if (length < room) {
            std::memcpy(context.buffer + index, input, length);
            return;
        }
        std::memcpy(context.buffer + index, input, room);
        Transform(context.state, context.buffer);
        input += room;
        length -= room;
        index = 0;
    }
    // Whole blocks are read straight from the input without passing through the buffer.
    for (; length >= 64; input += 64, length -= 64)
        Transform(context.state, input);
    // Nothing is waiting in the buffer at this point, so the rest goes to its start.
    if (length != 0)
        std::memcpy(context.buffer, input, length);
}

void Md5Final(unsigned char (&digest)[kMd5DigestBytes], Md5Context& context)
{
    // A single one bit followed by zeros; the elements not listed are zero.
    static constexpr unsigned char kPadding[64] = {0x80};

    unsigned char lengthBytes[8];
    // The count is saved now because the padding goes through Md5Update as well and would change
    // it.
    EncodeWord(lengthBytes, context.count[0]);
    EncodeWord(lengthBytes + 4, context.count[1]);

    // Pad to 56 bytes modulo 64, then append the length from before the padding.
    const std::size_t index = (context.count[0] >> 3) & 0x3F;
    // With index 3 the padding is 53 bytes, up to 56. With index 60 the length no longer fits this
    // block, so 60 bytes lead to position 56 of the next one. The result runs from 1 to 64, so
    // kPadding is always long enough.
    const std::size_t padLength = index < 56 ? 56 - index : 120 - index;
    Md5Update(context, kPadding, padLength);
    // These eight bytes fill the block exactly, so the last Transform has run before the state is
    // read.
    Md5Update(context, lengthBytes, sizeof lengthBytes);

    for (int i = 0; i < 4; ++i)
        EncodeWord(digest + 4 * i, context.state[i]);
    Wipe(&context, sizeof context);
}

std::wstring Md5DigestText(const unsigned char (&digest)[kMd5DigestBytes])
{
    static constexpr wchar_t kDigits[] = L"0123456789abcdef";
    std::wstring text;
    text.reserve(2 * kMd5DigestBytes);
    for (const unsigned char byte : digest) {
        // A byte below 0x10 gives one digit, so 0a 1b becomes "a1b". The text is 16 to 32
        // characters long and matches only text written by the same rule.
        if (byte >= 0x10)
            text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

std::wstring GetFileMd5String(std::wstring_view path)
{
    if (path.empty())
        return std::wstring();
    // Declared before the file, so that it outlives the stream that uses it.
    const std::unique_ptr<char[]> streamBuffer(new (std::nothrow) char[kStreamBufferBytes]);
    const UniqueFile file = OpenForBinaryReading(std::wstring(path));
    if (!file)
        return std::wstring();
    // The reads stay 2048 bytes each; the larger stream buffer only spares the
    // system most of its calls. Without it the stream keeps its own.
    if (streamBuffer)
        std::setvbuf(file.get(), streamBuffer.get(), _IOFBF, kStreamBufferBytes);

    Md5Context context;
    Md5Init(context);
    std::uint64_t total = 0;
    unsigned char chunk[kMd5FileChunkBytes];
    std::size_t got = 0;
    do {
        got = std::fread(chunk, 1, sizeof chunk, file.get());
        Md5Update(context, chunk, got);
        total += got;
    } while (got == sizeof chunk);
    // A read that failed part way would publish the digest of a part of the
    // file: such a file counts as one that cannot be read.
    const bool readError = std::ferror(file.get()) != 0;

    unsigned char digest[kMd5DigestBytes];
    Md5Final(digest, context);
    if (total == 0 || readError)
        return std::wstring();
    return Md5DigestText(digest);
}

}  // namespace keltinst::core
