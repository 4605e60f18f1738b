// A host that calls a host entry point from eight threads at once: the log
// file beside it gets one header for each load of the DLL, however the threads
// meet its first opening.
#include "common/log_file_reader.h"
#include "common/test_files.h"
#include "frame/handles.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace {

using HostEntry = UINT(__stdcall*)(const wchar_t*, const wchar_t*);

struct Start {
    HANDLE go;
    HostEntry entry;
    UINT result;
};

DWORD WINAPI CallEntry(void* parameter)
{
    Start& start = *static_cast<Start*>(parameter);
    WaitForSingleObject(start.go, INFINITE);
    start.result = start.entry(nullptr, nullptr);
    return 0;
}

std::size_t CountLinesEndingWith(const std::vector<std::wstring>& lines, const std::wstring& tail)
{
    std::size_t count = 0;
    for (const std::wstring& line : lines) {
        if (line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
            ++count;
    }
    return count;
}

TEST(LogFileHeader, EightThreadsAtOnceWriteOneHeader)
{
    constexpr int kRounds = 20;
    constexpr int kThreads = 8;
    const std::wstring logPath = kelttest::ExecutableLogPath();
    DeleteFileW(logPath.c_str());
    const std::wstring dll = kelttest::EnvironmentPath(L"KELT_BIN") + L"\\keltinst.dll";
    // The header's first line is the executable's path.
    const std::wstring headerTail = L"] " + kelttest::ExecutablePath() + L"\r\n";

    for (int round = 1; round <= kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // A fresh load: the DLL's log file starts closed.
        const HMODULE module = LoadLibraryW(dll.c_str());
        ASSERT_NE(module, nullptr);
        const auto entry = reinterpret_cast<HostEntry>(
            reinterpret_cast<void*>(GetProcAddress(module, "UninstallHinfSectionFunc")));
        ASSERT_NE(entry, nullptr);

        // Every thread waits for the one event, so that all enter together.
        const installer::UniqueKernelHandle go(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        ASSERT_TRUE(go);
        Start starts[kThreads];
        installer::UniqueKernelHandle owners[kThreads];
        HANDLE threads[kThreads] = {};
        int started = 0;
        for (; started < kThreads; ++started) {
            starts[started] = Start{go.get(), entry, 0};
            owners[started].reset(CreateThread(nullptr, 0, CallEntry, &starts[started], 0, nullptr));
            if (!owners[started])
                break;
            threads[started] = owners[started].get();
        }
        SetEvent(go.get());
        EXPECT_EQ(WaitForMultipleObjects(static_cast<DWORD>(started), threads, TRUE, 30000), WAIT_OBJECT_0);
        ASSERT_EQ(started, kThreads) << "CreateThread failed: " << GetLastError();
        for (const Start& start : starts)
            EXPECT_EQ(start.result, 1603u);
        ASSERT_TRUE(FreeLibrary(module));

        const std::vector<std::wstring> lines = kelttest::ReadLogFileLines(logPath);
        EXPECT_EQ(CountLinesEndingWith(lines, headerTail), static_cast<std::size_t>(round));
        EXPECT_EQ(CountLinesEndingWith(lines, L") ### UninstallHinfSectionFunc ###\r\n"),
                  static_cast<std::size_t>(round * kThreads));
        EXPECT_EQ(CountLinesEndingWith(lines, L") ### UninstallHinfSectionFunc 1603 ###\r\n"),
                  static_cast<std::size_t>(round * kThreads));
        if (HasFailure())
            return;
    }
}

}  // namespace
