#include "core/http_request.h"

#include "core/text_utf8.h"

namespace keltinst::core {

std::string HttpRequestHead(const std::vector<std::wstring>& lines)
{
    std::string head;
    for (const std::wstring& line : lines)
        head += Utf8FromWide(line) + "\r\n";
    head += "\r\n";
    return head;
}

std::wstring ShowHttpBytes(std::string_view bytes)
{
    if (bytes.empty())
        return L"(nothing received)";
    static constexpr wchar_t kHex[] = L"0123456789ABCDEF";
    std::wstring text;
    text.reserve(bytes.size());
    for (const char byte : bytes) {
        const auto c = static_cast<unsigned char>(byte);
        if (c == '\\') {
            text += L"\\\\";
        } else if (c == '\r') {
            text += L"\\r";
        } else if (c == '\n') {
            text += L"\\n";
        } else if (c >= 0x20 && c < 0x7F) {
            text.push_back(static_cast<wchar_t>(c));
        } else {
            text += L"\\x";
            text.push_back(kHex[c >> 4]);
            text.push_back(kHex[c & 0x0F]);
        }
    }
    return text;
}

}  // namespace keltinst::core
