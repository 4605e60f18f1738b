// The diagnostic log file's bytes: byte-order mark, line prefix, source tag,
// CR LF, appending, the message limit, the header and concurrent writers.
#include "common/installer_session.h"
#include "common/log_file_reader.h"
#include "common/test_files.h"
#include "frame/host_log.h"
#include "frame/installer_log.h"
#include "frame/log_file.h"
#include "frame/session.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <regex>
#include <sstream>
#include <thread>

namespace {

using kelttest::DecodeUtf16;
using kelttest::Narrow;
using kelttest::ReadFileBytes;
using kelttest::TempDirectory;
using kelttest::ReadLogFileLines;

// Fourteen timestamp digits and the opening of the second bracket. Each pattern adds the id and
// the closing bracket itself, because the id's width varies.
const std::wstring kPrefix = L"\\[\\d{14}\\] \\[";

// regex_match must cover the whole line, CR LF included, so stray text at either end fails the
// test.
bool Matches(const std::wstring& line, const std::wstring& pattern)
{
    return std::regex_match(line, std::wregex(pattern));
}

TEST(LogFile, NewFileStartsWithByteOrderMarkAndHoldsExactLines)
{
    TempDirectory directory;
    const std::wstring path = directory.File(L"setup.log");
    {
        // The inner scope destroys the log, and so closes the file, before its bytes are read.
        installer::CLogFile log;
        ASSERT_EQ(log.Open(path), 0);
        EXPECT_TRUE(log.IsOpen());
        // The third argument is written in hexadecimal, padded to at least four digits: 0x1a
        // becomes 001a, while 0x12345 keeps all five.
        log.WriteLine(".\\installer", 12, 0x1a, L"inf file: %s", L"C:\\a.inf");
        // A null source leaves out the whole tag, including the line number, and the message then
        // follows the bracket after one space.
        log.WriteLine(nullptr, 0, 0x12345, L"%ls", L"untagged");
        log.WriteLine(".\\InstallFunctions", 7, 0x1a, L"");
        // WriteText takes no arguments for its text, so the percent signs must arrive unchanged,
        // whereas WriteLine treats its text as a format.
        log.WriteText(".\\installer", 9, 0x1a, L"100% %s %d");
    }
    const std::vector<unsigned char> bytes = ReadFileBytes(path);
    ASSERT_GE(bytes.size(), 2u);
    // FF FE is the little-endian UTF-16 mark.
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xFE);

    const std::vector<std::wstring> lines = ReadLogFileLines(path);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(Matches(lines[0], kPrefix + L"001a\\]\\.\\\\installer\\(12\\) inf file: C:\\\\a\\.inf\r\n"));
    EXPECT_TRUE(Matches(lines[1], kPrefix + L"12345\\] untagged\r\n"));
    // An empty message: the tag is followed directly by CR LF.
    EXPECT_TRUE(Matches(lines[2], kPrefix + L"001a\\]\\.\\\\InstallFunctions\\(7\\)\r\n"));
    EXPECT_TRUE(Matches(lines[3], kPrefix + L"001a\\]\\.\\\\installer\\(9\\) 100% %s %d\r\n"));
}

TEST(LogFile, ReopeningAppendsWithoutSecondByteOrderMark)
{
    TempDirectory directory;
    const std::wstring path = directory.File(L"setup.log");
    // Each pass builds and destroys its own CLogFile, so the second Open meets a file that already
    // has a mark and one line.
    for (const wchar_t* text : {L"first run", L"second run"}) {
        installer::CLogFile log;
        ASSERT_EQ(log.Open(path), 0);
        log.WriteText(nullptr, 0, 1, text);
    }
    const std::vector<unsigned char> bytes = ReadFileBytes(path);
    // Decoding starts after the two bytes of the first mark, so a U+FEFF found in the text can
    // only be a second one.
    const std::wstring text = DecodeUtf16(bytes, 2);
    EXPECT_EQ(text.find(L'\xFEFF'), std::wstring::npos);
    const std::vector<std::wstring> lines = ReadLogFileLines(path);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find(L"first run\r\n"), std::wstring::npos);
    EXPECT_NE(lines[1].find(L"second run\r\n"), std::wstring::npos);
}

TEST(LogFile, MessageOfMoreThan999999CharactersIsLeftOut)
{
    TempDirectory directory;
    const std::wstring path = directory.File(L"setup.log");
    // The longest message that is still written, and below it one that is a single character over
    // the limit.
    const std::wstring longest(999999, L'm');
    const std::wstring tooLong(1000000, L'm');
    {
        installer::CLogFile log;
        ASSERT_EQ(log.Open(path), 0);
        log.WriteText(".\\installer", 1, 2, longest.c_str());
        log.WriteText(".\\installer", 3, 4, tooLong.c_str());
    }
    const std::vector<std::wstring> lines = ReadLogFileLines(path);
    ASSERT_EQ(lines.size(), 2u);
    // The timestamp in brackets is 16 characters, then a space, 6 for "[0002]", 14 for the tag, a
    // space, the message and CR LF: 16 + 1 + 6 + 14 + 1 + 999999 + 2 = 1000039.
    EXPECT_EQ(lines[0].size(), 16u + 1 + 6 + std::string(".\\installer(1)").size() + 1 + longest.size() + 2);
    EXPECT_EQ(lines[0].substr(lines[0].size() - 4), L"mm\r\n");
    // The oversized message is dropped whole, not cut, but its line still appears with prefix and
    // tag, just as for an empty message.
    EXPECT_TRUE(Matches(lines[1], kPrefix + L"0004\\]\\.\\\\installer\\(3\\)\r\n"));
}

TEST(LogFile, ClosedFileLeavesNoTrace)
{
    TempDirectory directory;
    const std::wstring path = directory.File(L"setup.log");
    installer::CLogFile log;
    log.WriteText(nullptr, 0, 1, L"before open");
    EXPECT_FALSE(kelttest::FileExists(path));
    ASSERT_EQ(log.Open(path), 0);
    log.Close();
    EXPECT_FALSE(log.IsOpen());
    log.WriteText(nullptr, 0, 1, L"after close");
    // Two bytes are the mark alone: Open writes it at once, and the writes before opening and
    // after closing add nothing.
    EXPECT_EQ(ReadFileBytes(path).size(), 2u);
}

TEST(LogFile, OpenOfUnreachablePathFailsAndStaysClosed)
{
    installer::CLogFile log;
    EXPECT_NE(log.Open(L"Z:\\no\\such\\folder\\setup.log"), 0);
    EXPECT_FALSE(log.IsOpen());
}

TEST(LogFile, LinesOfConcurrentWritersNeverInterleave)
{
    TempDirectory directory;
    const std::wstring path = directory.File(L"setup.log");
    {
        installer::CLogFile log;
        ASSERT_EQ(log.Open(path), 0);
        // Both threads share one CLogFile by reference, so they must be joined before the scope
        // ends and destroys it. Id 0 writes lines of 'a' and id 1 lines of 'b'.
        auto writer = [&log](DWORD id) {
            const std::wstring text(300, static_cast<wchar_t>(L'a' + id));
            for (int i = 0; i < 100; ++i)
                log.WriteText(".\\installer", i, id, text.c_str());
        };
        std::thread a(writer, 0);
        std::thread b(writer, 1);
        a.join();
        b.join();
    }
    const std::vector<std::wstring> lines = ReadLogFileLines(path);
    ASSERT_EQ(lines.size(), 200u);
    // Only an unbroken run of 300 equal letters matches, so a line that mixes the two writers or
    // loses characters fails.
    for (const std::wstring& line : lines)
        EXPECT_TRUE(Matches(line, kPrefix + L"000[01]\\]\\.\\\\installer\\(\\d+\\) (a{300}|b{300})\r\n"));
}

// The process's own log file beside this executable: one header per open, and
// the installer-log lines copied into it.
TEST(ProcessLogFile, HeaderOnceThenLinesOfBothChannels)
{
    const std::wstring path = kelttest::ExecutableDirectory() + L"\\module_log_file.log";
    DeleteFileW(path.c_str());
    installer::CLogFile& log = installer::GetLogFile();
    EXPECT_EQ(&log, &installer::GetLogFile());
    ASSERT_FALSE(log.IsOpen());

    installer::EnsureHostLogOpen();
    ASSERT_TRUE(log.IsOpen());
    installer::EnsureHostLogOpen();  // already open: no second header
    KELT_HOST_LINE(L"inf file: %s", installer::HostArgumentText(nullptr));

    kelttest::InstallerSession session;
    installer::SetCurrentSession(session.Handle());
    SetLastError(0);
    installer::WriteInstallerLog(L"100% copied to C:\\%s");
    installer::SetCurrentSession(0);
    installer::WriteInstallerLog(L"without a session");

    const std::vector<std::wstring> lines = ReadLogFileLines(path);
    ASSERT_EQ(lines.size(), 9u);
    // Every line carries the ID of this thread, which wrote them all.
    wchar_t thread[16];
    std::swprintf(thread, 16, L"%04x", static_cast<unsigned>(GetCurrentThreadId()));
    const std::wstring head = kPrefix + thread + L"\\]";
    EXPECT_TRUE(Matches(lines[0], head + L" Z:.*\\\\module_log_file\\.exe\r\n")) << Narrow(lines[0]);
    EXPECT_TRUE(Matches(lines[1], head + L" Version Information 5\\.1\\.2\\.0 5\\.1\\.2\\.7\\.\r\n"));
    const std::wregex count(head + L" ([a-z ]+): ([1-9]\\d*)\r\n");
    const wchar_t* const names[] = {L"physical memory", L"physical memory available", L"virtual memory",
                                    L"virtual memory available"};
    unsigned long long numbers[4] = {};
    for (int item = 0; item < 4; ++item) {
        std::wsmatch match;
        ASSERT_TRUE(std::regex_match(lines[2 + item], match, count)) << Narrow(lines[2 + item]);
        EXPECT_EQ(match[1].str(), names[item]);
        numbers[item] = std::stoull(match[2].str());
    }
    // The totals are those this process reads; what is available is less, and
    // read in the same call as its total.
    MEMORYSTATUSEX memory{};
    memory.dwLength = sizeof(memory);
    ASSERT_TRUE(GlobalMemoryStatusEx(&memory));
    EXPECT_EQ(numbers[0], memory.ullTotalPhys);
    EXPECT_LT(numbers[1], numbers[0]);
    EXPECT_EQ(numbers[2], memory.ullTotalVirtual);
    EXPECT_LT(numbers[3], numbers[2]);
    EXPECT_TRUE(Matches(lines[6], head + L"\\.\\\\InstallFunctions\\(\\d+\\) inf file: -\r\n"));
    EXPECT_TRUE(Matches(lines[7], head + L"\\.\\\\installer\\(\\d+\\) 100% copied to C:\\\\%s\r\n"));
    EXPECT_TRUE(Matches(lines[8], head + L"\\.\\\\installer\\(\\d+\\) without a session\r\n"));

    // A new header reopens the file and appends below the first one.
    EXPECT_EQ(installer::WriteLogHeader(log), 0);
    const std::vector<std::wstring> again = ReadLogFileLines(path);
    ASSERT_EQ(again.size(), 15u);
    EXPECT_EQ(again[9].substr(again[9].find(L"] ", 17)), lines[0].substr(lines[0].find(L"] ", 17)));
}

// The DLL's own instance is destroyed when the DLL is unloaded: the file is
// closed then, so it can be deleted (it is open without delete sharing before).
TEST(ProcessLogFile, UnloadingTheModuleClosesTheFile)
{
    const std::wstring path = kelttest::ExecutableDirectory() + L"\\module_log_file.log";
    // The DLL carries its own copy of the frame, with a log object separate from the one
    // GetLogFile returns here, though both use the same path.
    const HMODULE module = LoadLibraryW((kelttest::EnvironmentPath(L"KELT_BIN") + L"\\keltinst.dll").c_str());
    ASSERT_NE(module, nullptr);
    using HostEntry = UINT(__stdcall*)(const wchar_t*, const wchar_t*);
    const auto entry = reinterpret_cast<HostEntry>(
        reinterpret_cast<void*>(GetProcAddress(module, "InstallHinfSectionFunc")));
    ASSERT_NE(entry, nullptr);
    // If this instance still held the file, the first delete would fail for the wrong reason and
    // the last one could not succeed.
    installer::GetLogFile().Close();  // this executable's own instance of the frame
    // The call fails for want of arguments, but by then it has opened the DLL's log, which is what
    // this test needs.
    EXPECT_EQ(entry(nullptr, nullptr), 1603u);
    EXPECT_FALSE(DeleteFileW(path.c_str())) << "the DLL's log file should be open";
    ASSERT_TRUE(FreeLibrary(module));
    EXPECT_TRUE(DeleteFileW(path.c_str())) << "error " << GetLastError();
}

}  // namespace
