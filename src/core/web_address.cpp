/*
 * Builds and reads short web texts: an address joined with underscores, a shortened line, a status
 * number and a host header. The functions share no state; a status parsed as 0 is refused by
 * IsAcceptedHttpStatus.
 */
#include "core/web_address.h"

#include <limits>

namespace keltinst::core {

std::wstring JoinAddressWithParameters(std::wstring_view url, std::wstring_view language,
                                       std::wstring_view version, std::wstring_view installationType)
{
    std::wstring address;
    address.reserve(url.size() + language.size() + version.size() + installationType.size() + 3);
    address.append(url);
    address.append(L"_").append(language);
    address.append(L"_").append(version);
    address.append(L"_").append(installationType);
    return address;
}

std::wstring ShortenForLine(std::wstring_view text, std::size_t maxChars)
{
    if (text.size() <= maxChars)
        return std::wstring(text);
    constexpr std::wstring_view mark = L"...";
    if (maxChars < mark.size() + 1)
        return std::wstring(mark.substr(0, maxChars));
    // With maxChars 10, a longer text keeps 7 characters and gets the 3 dots.
    std::wstring shortened(text.substr(0, maxChars - mark.size()));
    shortened.append(mark);
    return shortened;
}

unsigned ParseHttpStatus(std::wstring_view text)
{
    unsigned long long value = 0;
    bool anyDigit = false;
    for (const wchar_t c : text) {
        // Stops at the first non-digit, so "200 OK" gives 200 and " 200" gives 0.
        if (c < L'0' || c > L'9')
            break;
        anyDigit = true;
        value = value * 10 + static_cast<unsigned>(c - L'0');
        // Checked after each digit, so value is below 2^32 before it is multiplied and cannot wrap
        // in 64 bits.
        if (value > std::numeric_limits<unsigned>::max())
            return 0;
    }
    return anyDigit ? static_cast<unsigned>(value) : 0;
}

bool IsAcceptedHttpStatus(unsigned status)
{
    return status == 200 || status == 206 || status == 302 || status == 303;
}

std::wstring HostHeader(std::wstring_view host)
{
    std::wstring header(L"Host: ");
    header.append(host);
    header.append(L"\r\n");
    return header;
}

}  // namespace keltinst::core
