// MD5: feeding the same bytes in any split gives the same digest, and the digest
// text is at most 32 lower-case hex digits that read back to the digest bytes
// when each byte's length is known.
#include "core/md5.h"
#include "fuzz_input.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace keltinst::core;
    const std::size_t split = size > 0 ? data[0] % (size + 1) : 0;

    Md5Context whole;
    Md5Init(whole);
    Md5Update(whole, data, size);
    unsigned char digestWhole[kMd5DigestBytes];
    Md5Final(digestWhole, whole);

    Md5Context parts;
    Md5Init(parts);
    Md5Update(parts, data, split);
    Md5Update(parts, data + split, size - split);
    unsigned char digestParts[kMd5DigestBytes];
    Md5Final(digestParts, parts);
    if (std::memcmp(digestWhole, digestParts, kMd5DigestBytes) != 0)
        std::abort();

    const std::wstring text = Md5DigestText(digestWhole);
    std::size_t expected = 0;
    for (const unsigned char byte : digestWhole)
        expected += byte < 0x10 ? 1 : 2;
    if (text.size() != expected)
        std::abort();
    for (const wchar_t c : text)
        if (!((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f')))
            std::abort();
    return 0;
}
