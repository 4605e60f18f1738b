/*
 * Tests the text pieces of a log: the path of the log file, the head of a line and the header
 * lines on versions and memory. The functions take plain values such as a time or a thread id and
 * return text, so no clock or system is involved. FormatLineHead is checked against the other two
 * line functions, whose joined result it must equal, and for how it cuts to a buffer.
 */
#include "core/log_format.h"

#include <gtest/gtest.h>

namespace {

using namespace keltinst::core;

struct PathCase {
    std::wstring modulePath;
    std::wstring logPath;
};

class LogPathTest : public testing::TestWithParam<PathCase> {};

// The name is cut at its first dot, not its last: my.setup.exe gives my.log.
TEST_P(LogPathTest, CutsAfterFirstDotOfFileName)
{
    EXPECT_EQ(LogPathFromModulePath(GetParam().modulePath), GetParam().logPath);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LogPathTest,
    testing::Values(PathCase{L"C:\\Setup\\setup.exe", L"C:\\Setup\\setup.log"},
                    PathCase{L"C:\\Setup\\my.setup.exe", L"C:\\Setup\\my.log"},
                    PathCase{L"C:\\Setup\\setup", L"C:\\Setup\\setup.log"},
                    // Dots of folder names are not the file name's.
                    PathCase{L"C:\\Set.up\\setup", L"C:\\Set.up\\setup.log"},
                    PathCase{L"C:\\Setup\\setup.", L"C:\\Setup\\setup.log"},
                    // Without a separator the path stays whole.
                    PathCase{L"setup.exe", L"setup.exe.log"},
                    PathCase{L"Z:\\tmp\\kelt host\\kelthost.exe", L"Z:\\tmp\\kelt host\\kelthost.log"}));

TEST(LinePrefix, FormatsTimeAndThreadId)
{
    const LocalTime time{2026, 12, 22, 9, 5, 7};
    // Month, day and time are padded to two digits, and the thread id to four lower-case hex
    // digits; a longer id is written out whole.
    EXPECT_EQ(FormatLinePrefix(time, 0x1a), L"[20261222090507] [001a]");
    EXPECT_EQ(FormatLinePrefix(time, 0x12345), L"[20261222090507] [12345]");
    EXPECT_EQ(FormatLinePrefix(time, 0xFFFFFFFFu), L"[20261222090507] [ffffffff]");
}

TEST(SourceTag, WidensNameAndAddsLine)
{
    EXPECT_EQ(FormatSourceTag(".\\installer", 123), L".\\installer(123)");
    EXPECT_EQ(FormatSourceTag(".\\InstallFunctions", 0), L".\\InstallFunctions(0)");
}

// The head of a line is the prefix and the tag, written into the caller's
// buffer and cut to its capacity.
TEST(LineHead, IsPrefixAndTagWithinItsCapacity)
{
    const LocalTime time{2026, 12, 22, 9, 5, 7};
    wchar_t head[64];
    // The returned count leaves out the terminator, so it can serve as the string's length.
    EXPECT_EQ(std::wstring(head, FormatLineHead(time, 0x1a, ".\\installer", 123, head, 64)),
              FormatLinePrefix(time, 0x1a) + FormatSourceTag(".\\installer", 123));
    // Without a source name the tag is dropped altogether, the line number 7 included.
    EXPECT_EQ(std::wstring(head, FormatLineHead(time, 0x12345, nullptr, 7, head, 64)),
              L"[20261222090507] [12345]");
    // A capacity of 5 takes four characters and the terminator; a capacity of 0 has room for
    // neither.
    EXPECT_EQ(FormatLineHead(time, 0x1a, ".\\installer", 123, head, 5), 4u);
    EXPECT_EQ(std::wstring(head), L"[202");
    EXPECT_EQ(FormatLineHead(time, 0x1a, nullptr, 0, head, 0), 0u);
}

TEST(HeaderLines, VersionAndCounts)
{
    // Each 32-bit half holds two numbers, the high word first: 0x00050001 and 0x00020000 read
    // 5.1.2.0.
    EXPECT_EQ(FormatVersionLine({0x00050001, 0x00020000}, {0x00050001, 0x00020000}),
              L"Version Information 5.1.2.0 5.1.2.0.");
    EXPECT_EQ(FormatVersionLine({0xFFFF0000, 0x0000FFFF}, {0x000C0005, 0x00010000}),
              L"Version Information 65535.0.0.65535 12.5.1.0.");
    // A count above 32 bits, which must not be cut.
    EXPECT_EQ(FormatCountLine(L"physical memory: ", 25769803776ull), L"physical memory: 25769803776");
    EXPECT_EQ(FormatCountLine(L"virtual memory available: ", 0), L"virtual memory available: 0");
}

}  // namespace
