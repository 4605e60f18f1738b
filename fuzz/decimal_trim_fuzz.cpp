// Decimal conversion and whitespace trimming: the number agrees with a plain
// reference parse (saturated to 32 bits), and trimming leaves no space, tab, CR
// or LF at either end and keeps the inner text whole.
#include "core/decimal.h"
#include "core/text_trim.h"
#include "fuzz_input.h"

#include <cstdlib>
#include <cwctype>

namespace {

bool IsTrimmed(wchar_t c)
{
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n';
}

// Leading white space, an optional sign, then digits up to the first other
// character; saturating at the 32-bit limits.
std::int64_t ReferenceParse(const std::wstring& text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == L' ' || (text[i] >= L'\t' && text[i] <= L'\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-'))
        negative = text[i++] == L'-';
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        value = value * 10 + (text[i] - L'0');
        if (value > 0x80000000LL)
            value = 0x80000000LL;
    }
    value = negative ? -value : value;
    if (value > 0x7FFFFFFFLL)
        value = 0x7FFFFFFFLL;
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    keltfuzz::FuzzInput input(data, size);
    const std::wstring text = input.Number(2) == 0 ? input.ByteRest() : input.WideRest();

    if (keltinst::core::ParseDecimalLong(text) != ReferenceParse(text))
        std::abort();

    const std::wstring trimmed = keltinst::core::TrimWhitespace(text);
    if (!trimmed.empty() && (IsTrimmed(trimmed.front()) || IsTrimmed(trimmed.back())))
        std::abort();
    if (text.find(trimmed) == std::wstring::npos)
        std::abort();
    std::size_t first = 0;
    while (first < text.size() && IsTrimmed(text[first]))
        ++first;
    if (first == text.size() ? !trimmed.empty() : text.compare(first, trimmed.size(), trimmed) != 0)
        std::abort();
    return 0;
}
