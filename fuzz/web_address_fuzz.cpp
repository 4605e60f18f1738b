// The web actions' text forms: the joined address keeps every part whole, the
// line form never exceeds its limit, and the status parse never accepts a code
// outside 200, 206, 302 and 303.
#include "core/web_address.h"
#include "fuzz_input.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace keltinst::core;
    keltfuzz::FuzzInput input(data, size);
    const std::size_t limit = input.Number(600);
    const std::size_t cut1 = input.Number(200);
    const std::size_t cut2 = input.Number(200);
    const std::wstring text = input.WideRest();
    const std::wstring url = text.substr(0, cut1);
    const std::wstring language = text.substr(url.size(), cut2);
    const std::wstring rest = text.substr(url.size() + language.size());

    const std::wstring joined = JoinAddressWithParameters(url, language, rest, L"full");
    if (joined != url + L"_" + language + L"_" + rest + L"_full")
        std::abort();

    const std::wstring line = ShortenForLine(joined, limit);
    if (line.size() > limit || (joined.size() <= limit && line != joined))
        std::abort();
    if (joined.size() > limit && limit >= 4 && joined.compare(0, limit - 3, line, 0, limit - 3) != 0)
        std::abort();

    const unsigned status = ParseHttpStatus(text);
    if (IsAcceptedHttpStatus(status) != (status == 200 || status == 206 || status == 302 || status == 303))
        std::abort();
    return 0;
}
