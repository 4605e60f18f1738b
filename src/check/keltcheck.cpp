// keltcheck.exe (and keltcheck for Linux, on libmsi): checks how a built
// package uses keltinst.dll's custom actions and prints one line per finding.
//   keltcheck [--strict] [--fix] PACKAGE.msi
// --fix first gives every rollback action of the module, and every action that
// keltinst.wxs runs inside the script, the execution bits that the build left
// out (one line per action changed), notes the package's own actions whose
// bits it cannot know, and then checks the package as corrected; a package
// that needs no correction is not written.
// Exit code: 0 clean (or warnings only), 1 an error (or, with --strict, a
// warning), 2 a file that cannot be read (or, with --fix, written) as a
// package, or bad usage.
#include "package_reader.h"
#include "rollback_fix.h"

#include "core/package_rules.h"

#ifdef _WIN32
#include <windows.h>
#else
#include "core/text_utf8.h"

#include <cstdio>
#endif

#include <exception>
#include <string>
#include <vector>

namespace {

constexpr int kExitUsage = 2;

enum class Stream { Output, Error };

#ifdef _WIN32
// Text to a console as it is, to a file or pipe as UTF-8 with line feeds.
void Print(Stream stream, const std::wstring& line)
{
    const HANDLE output = GetStdHandle(stream == Stream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    const std::wstring text = line + L"\n";
    DWORD mode = 0;
    DWORD written = 0;
    if (GetConsoleMode(output, &mode)) {
        WriteConsoleW(output, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        return;
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    if (size <= 0)
        return;
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr, nullptr);
    WriteFile(output, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}
#else
// Text as UTF-8 with line feeds, as keltcheck.exe writes to a file or pipe.
void Print(Stream stream, const std::wstring& line)
{
    const std::string bytes = keltinst::core::Utf8FromWide(line + L"\n");
    std::FILE* output = stream == Stream::Output ? stdout : stderr;
    std::fwrite(bytes.data(), 1, bytes.size(), output);
    std::fflush(output);
}
#endif

int Usage(const std::wstring& problem)
{
    Print(Stream::Error, L"keltcheck: " + problem);
    Print(Stream::Error, L"usage: keltcheck [--strict] [--fix] PACKAGE.msi");
    return kExitUsage;
}

int Unreadable(const std::wstring& path, const keltcheck::ReadFailure& failure)
{
    Print(Stream::Error,
          L"keltcheck: " + path + L": " + failure.what + L" (error " + std::to_wstring(failure.code) + L")");
    return kExitUsage;
}

int Check(const std::vector<std::wstring>& arguments)
{
    bool strict = false;
    bool fix = false;
    std::vector<std::wstring> paths;
    for (const std::wstring& argument : arguments) {
        if (argument == L"--strict")
            strict = true;
        else if (argument == L"--fix")
            fix = true;
        else if (!argument.empty() && argument[0] == L'-')
            return Usage(L"unknown option " + argument);
        else
            paths.push_back(argument);
    }
    if (paths.size() != 1)
        return Usage(paths.empty() ? L"no package given" : L"one package at a time");

    keltinst::core::PackageTables tables;
    keltcheck::ReadFailure failure;
    if (!keltcheck::ReadPackage(paths[0], tables, failure))
        return Unreadable(paths[0], failure);

    const Stream output = Stream::Output;
    const std::vector<keltinst::core::TypeFix> fixes =
        fix ? keltinst::core::RollbackTypeFixes(tables) : std::vector<keltinst::core::TypeFix>{};
    if (!fixes.empty()) {
        if (!keltcheck::WriteTypeFixes(paths[0], fixes, failure))
            return Unreadable(paths[0], failure);
        for (const keltinst::core::TypeFix& each : fixes)
            Print(output, keltinst::core::FormatTypeFix(each));
    }
    if (fix) {
        const std::vector<std::wstring> unattributed = keltinst::core::UnattributedActions(tables, !fixes.empty());
        if (!unattributed.empty())
            Print(output, keltinst::core::FormatUnattributed(unattributed));
    }
    if (!fixes.empty()) {
        // The check reads what was written, not what was meant to be.
        tables = {};
        if (!keltcheck::ReadPackage(paths[0], tables, failure))
            return Unreadable(paths[0], failure);
    }

    const keltinst::core::CheckResult result = keltinst::core::CheckPackage(tables);
    if (result.moduleActions == 0) {
        Print(output, L"no keltinst.dll custom actions");
        return 0;
    }
    std::size_t errors = 0;
    for (const keltinst::core::Finding& finding : result.findings) {
        Print(output, keltinst::core::FormatFinding(finding));
        if (finding.severity == keltinst::core::Severity::Error)
            ++errors;
    }
    Print(output, std::to_wstring(result.moduleActions) + L" keltinst.dll custom actions checked: " +
                      std::to_wstring(errors) + L" errors, " + std::to_wstring(result.findings.size() - errors) +
                      L" warnings");
    return keltinst::core::CheckExitCode(result, strict);
}

int Run(const std::vector<std::wstring>& arguments)
{
    // A package too large for memory is a package that cannot be read, not a crash.
    try {
        return Check(arguments);
    } catch (const std::exception&) {
        Print(Stream::Error, L"keltcheck: out of memory while reading the package");
        return kExitUsage;
    }
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv)
{
    return Run(std::vector<std::wstring>(argv + 1, argv + argc));
}
#else
// The arguments are UTF-8, as a Linux shell passes them.
int main(int argc, char** argv)
{
    std::vector<std::wstring> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.push_back(keltinst::core::WideFromUtf8(argv[i]));
    return Run(arguments);
}
#endif
