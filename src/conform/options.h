// keltconform's command line.
#pragma once

#include <string>
#include <vector>

namespace keltconform {

struct Options {
    bool list = false;
    bool restoreOnly = false;  // --restore: only put back what an unfinished run changed
    bool help = false;
    std::vector<std::wstring> only;
    std::wstring junit;
    std::wstring dll;
    std::wstring kit;
    std::wstring work;
    // Why no window can be made here, when none can: the setup host's custom
    // action steps are skipped with it.
    std::wstring noWindow;
};

inline constexpr const wchar_t* kUsage =
    L"usage: keltconform [--kit DIR] [--work DIR] [--dll PATH] [--junit FILE] [--only NAME...] [--list] [--restore]";

// Reads the options as given, without looking at the machine. False with the
// problem for an unknown option, a missing value or an unexpected argument.
bool ParseOptions(int argc, wchar_t** argv, Options& options, std::wstring& problem);

}  // namespace keltconform
