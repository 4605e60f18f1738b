// The driver's service name from its hardware ID, and the registry helper's
// DWORD text: the name is a trimmed run of the ID after its first "*", and the
// DWORD text never overruns its buffer.
#include "core/registry_view.h"
#include "core/service_name.h"
#include "fuzz_input.h"

#include <cstdlib>
#include <vector>

namespace {

bool IsBlank(wchar_t c)
{
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    keltfuzz::FuzzInput input(data, size);
    const std::size_t capacity = input.Number(16);
    const std::uint32_t value = (input.Number(65536) << 16) | input.Number(65536);
    const std::wstring id = input.WideRest();

    const std::wstring name = keltinst::core::ServiceNameFromHardwareId(id);
    if (!name.empty()) {
        if (IsBlank(name.front()) || IsBlank(name.back()))
            std::abort();
        const std::size_t star = id.find(L'*');
        const std::wstring_view after = star == std::wstring::npos ? std::wstring_view(id)
                                                                   : std::wstring_view(id).substr(star + 1);
        if (after.find(name) == std::wstring_view::npos)
            std::abort();
        for (const wchar_t c : name)
            if (static_cast<unsigned>(c) > 255)
                std::abort();
    }

    std::vector<wchar_t> text(capacity + 1, L'#');
    const bool written = keltinst::core::FormatRegistryDword(value, text.data(), capacity);
    if (text[capacity] != L'#' || written != (capacity >= keltinst::core::kDwordTextChars))
        std::abort();
    return 0;
}
