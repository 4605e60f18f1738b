/*
 * Builds the packed form by walking kPieces, whose ranges skip the braces and hyphens, appending
 * each range backwards and finally upper-casing ASCII letters only.
 */
#include "core/product_code.h"

#include <algorithm>

namespace keltinst::core {

namespace {

struct Piece {
    std::size_t start;
    std::size_t length;
};

// {12345678-9abc-def0-1234-56789abcdef0}: the groups, the fourth and fifth in pairs.
constexpr Piece kPieces[] = {
    {1, 8}, {10, 4}, {15, 4}, {20, 2}, {22, 2}, {25, 2},
    {27, 2}, {29, 2}, {31, 2}, {33, 2}, {35, 2},
};

}  // namespace

std::wstring PackProductCode(std::wstring_view productCode)
{
    std::wstring packed;
    packed.reserve(32);
    for (const Piece& piece : kPieces) {
        // substr throws when the start is past the end, so short input skips the piece.
        if (piece.start >= productCode.size())
            continue;
        const std::wstring_view part = productCode.substr(piece.start, piece.length);
        // "12345678" is appended as "87654321".
        packed.append(part.rbegin(), part.rend());
    }
    std::transform(packed.begin(), packed.end(), packed.begin(), [](wchar_t c) {
        return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c;
    });
    return packed;
}

}  // namespace keltinst::core
