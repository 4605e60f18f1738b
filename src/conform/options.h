// keltconform's command line.
#pragma once

#include <string>
#include <vector>

namespace keltconform {

struct Options {
    bool list = false;
    bool restoreOnly = false;  // --restore: only put back what an unfinished run changed
    bool json = false;  // --format json: the list as JSON
    bool help = false;
    bool version = false;
    bool validate = false;
    bool strictVersion = false;  // a module of another file version than the kit's is an error
    bool allowModified = false;  // a kit whose files are not as in its SHA256SUMS still runs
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
    L"usage: keltconform [--kit DIR] [--work DIR] [--dll PATH] [--junit FILE] [--only NAME...] [--strict-version]\n"
    L"                   [--allow-modified] | --list [--format text|json] | --validate | --version | --restore";

// Reads the options as given, without looking at the machine. False with the
// problem for an unknown option, a missing value or an unexpected argument.
bool ParseOptions(int argc, wchar_t** argv, Options& options, std::wstring& problem);

}  // namespace keltconform
