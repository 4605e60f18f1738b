// SplitBracketedPair: any data and capacities stay within the buffers and give
// terminated fields that are runs of the data.
#include "core/bracketed_data.h"
#include "fuzz_input.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    keltfuzz::FuzzInput input(data, size);
    const std::uint32_t firstCapacity = input.Number(600);
    const std::uint32_t secondCapacity = input.Number(600);
    const bool wantSecond = input.Number(2) == 1;
    const std::wstring text = input.WideRest();

    std::vector<wchar_t> first(firstCapacity + 1, L'#');
    std::vector<wchar_t> second(secondCapacity + 1, L'#');
    const int result = keltinst::core::SplitBracketedPair(text, first.data(), firstCapacity,
                                                          wantSecond ? second.data() : nullptr, secondCapacity);
    if (result != 0 && result != 1)
        std::abort();
    // The guard character after each buffer is never written.
    if (first[firstCapacity] != L'#' || second[secondCapacity] != L'#')
        std::abort();
    if (result == 1 && firstCapacity > 0) {
        const std::wstring field(first.data());
        if (field.size() >= firstCapacity || text.find(field) == std::wstring::npos)
            std::abort();
    }
    return 0;
}
