/*
 * Tests how InfLineReader turns raw INF bytes into wide lines. ReadAll plays the caller: it feeds
 * one piece, takes every line that is ready, and asks FinishLine for the rest once the input ends.
 * The cases then compare the lines and the detected encoding for several piece sizes, so a result
 * that depends on where a piece ends fails.
 */
#include "core/inf_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using keltinst::core::InfLineReader;
using Lines = std::vector<std::wstring>;

// Every line of bytes, fed in pieces of pieceSize bytes.
Lines ReadAll(const std::string& bytes, std::size_t pieceSize, bool* utf16 = nullptr)
{
    InfLineReader reader;
    Lines lines;
    std::wstring_view line;
    for (std::size_t at = 0; at < bytes.size(); at += pieceSize) {
        const std::string piece = bytes.substr(at, pieceSize);
        reader.Feed(reinterpret_cast<const unsigned char*>(piece.data()), piece.size());
        // Each view is copied into lines before the reader is called again, so nothing here relies
        // on how long a view stays valid.
        while (reader.NextLine(line))
            lines.emplace_back(line);
    }
    if (reader.FinishLine(line))
        lines.emplace_back(line);
    // Asked only after all input: with pieces of one byte the two-byte mark is complete only after
    // the second Feed.
    if (utf16 != nullptr)
        *utf16 = reader.IsUtf16();
    return lines;
}

std::string Utf16(const std::u16string& text, bool mark = true)
{
    std::string bytes = mark ? "\xff\xfe" : "";
    for (const char16_t c : text) {
        // Low byte first: U+0416 becomes 0x16 0x04.
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    return bytes;
}

struct LinesCase {
    const char* label;
    std::string bytes;
    Lines lines;
    bool utf16;
};

TEST(InfLineReader, SplitsAtLineFeedsInEitherEncodingWhateverThePieces)
{
    const LinesCase cases[] = {
        {"cr lf", "[Version]\r\nA=b\r\n", {L"[Version]\r", L"A=b\r"}, false},
        {"lf", "[Version]\nA=b\n", {L"[Version]", L"A=b"}, false},
        {"no final line end", "a\r\nlast", {L"a\r", L"last"}, false},
        {"empty lines", "\n\r\n\n", {L"", L"\r", L""}, false},
        {"empty file", "", {}, false},
        {"bytes above 0x7f", "\xe4\xff\xfe\n", {L"\x00E4\x00FF\x00FE"}, false},
        {"a lone 0xff", "\xff", {L"\x00FF"}, false},
        {"0xff not a mark", "\xff\x41\n", {L"\x00FF" L"A"}, false},
        {"utf-16", Utf16(u"[Version]\r\nA=\u00e4\u0416\r\nlast"), {L"[Version]\r", L"A=\x00E4\x0416\r", L"last"}, true},
        {"utf-16 mark only", "\xff\xfe", {}, true},
        {"utf-16 odd byte dropped", Utf16(u"ab") + "c", {L"ab"}, true},
        {"utf-16 line feed only in the low byte", Utf16(u"a\u010ab\n"), {L"a\x010A" L"b"}, true},
        {"utf-16 without mark is bytes", Utf16(u"ab\n", false), {std::wstring(L"a\0b\0", 4), std::wstring(L"\0", 1)}, false},
    };
    for (const LinesCase& c : cases) {
        // One-byte pieces cut the mark and every UTF-16 unit in half, three-byte pieces cut at
        // shifting offsets, and 4096 hands over each case whole.
        for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{4096}}) {
            bool utf16 = false;
            EXPECT_EQ(ReadAll(c.bytes, piece, &utf16), c.lines) << c.label << ", pieces of " << piece;
            EXPECT_EQ(utf16, c.utf16) << c.label;
        }
    }
}

// A line over the capacity is passed over whole, its neighbours are not.
TEST(InfLineReader, PassesOverALineLongerThanItsCapacity)
{
    const std::string longest(InfLineReader::kLineCapacity, 'x');
    const std::string tooLong(InfLineReader::kLineCapacity + 1, 'y');
    // The line of exactly the capacity is kept, one character more is not. The second tooLong has
    // no line feed, so FinishLine must drop it too.
    const Lines lines = ReadAll("a\n" + tooLong + "\n" + longest + "\n" + tooLong, 1000);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], L"a");
    EXPECT_EQ(lines[1], std::wstring(longest.begin(), longest.end()));
}

}  // namespace
