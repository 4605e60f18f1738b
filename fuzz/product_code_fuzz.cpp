// PackProductCode: never longer than the 32 characters of its pieces, and the
// same for both letter cases of the input.
#include "core/product_code.h"
#include "fuzz_input.h"

#include <algorithm>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    keltfuzz::FuzzInput input(data, size);
    const std::wstring code = input.WideRest();
    const std::wstring packed = keltinst::core::PackProductCode(code);
    if (packed.size() > 32)
        std::abort();
    std::wstring lower = code;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c; });
    if (keltinst::core::PackProductCode(lower) != packed)
        std::abort();
    return 0;
}
