// The report's text forms and the SHA256SUMS reader on arbitrary input: the
// XML text holds no character XML forbids and stays within its bound, the
// JSON string no raw control character, and a parsed SHA256SUMS names only
// relative paths of parts that Windows reads as they are.
#include "core/report_text.h"
#include "core/sha256_sums.h"
#include "fuzz_input.h"

#include <algorithm>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    keltfuzz::FuzzInput input(data, size);
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::vector<keltinst::core::Sha256Sum> sums;
    keltinst::core::Sha256SumsError error;
    if (keltinst::core::ParseSha256Sums(bytes, sums, error)) {
        for (const keltinst::core::Sha256Sum& sum : sums) {
            if (sum.path.empty() || sum.path.front() == '/' || sum.path.find('\\') != std::string::npos ||
                sum.path.find(':') != std::string::npos)
                std::abort();
            // No part that Windows would read as the folder itself or its parent.
            std::size_t start = 0;
            while (start <= sum.path.size()) {
                const std::size_t end = std::min(sum.path.find('/', start), sum.path.size());
                if (end == start || sum.path[end - 1] == '.' || sum.path[end - 1] == ' ')
                    std::abort();
                start = end + 1;
            }
        }
    }
    const std::size_t max = input.Number(64) + 1;
    const bool attribute = input.Number(2) == 1;
    const std::wstring text = input.WideRest();
    const std::wstring xml = keltinst::core::XmlText(text, attribute, max);
    if (xml.size() > max * 6 + 6)
        std::abort();
    for (wchar_t c : xml) {
        const auto u = static_cast<std::uint32_t>(c);
        if ((u < 0x20 && u != L'\t' && u != L'\n' && u != L'\r') || u == 0xFFFE || u == 0xFFFF || c == L'<' ||
            (attribute && (c == L'"' || u < 0x20)))
            std::abort();
    }
    for (wchar_t c : keltinst::core::JsonString(text)) {
        if (static_cast<std::uint32_t>(c) < 0x20)
            std::abort();
    }
    return 0;
}
