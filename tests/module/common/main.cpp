// Entry point of every module test executable.
#include <windows.h>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // Under Wine an unhandled access violation sometimes ends the process with
    // exit code 0; a crashing test must never pass.
    SetUnhandledExceptionFilter([](EXCEPTION_POINTERS*) -> LONG {
        TerminateProcess(GetCurrentProcess(), 3);
        return EXCEPTION_CONTINUE_SEARCH;
    });
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
