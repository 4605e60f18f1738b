/*
 * Turns the command line into HostOptions in one pass: named options are stored as they are met,
 * the rest is collected and then split into export name and arguments. The argument count is
 * checked last, because it depends on the name through IsHostEntryPoint. On failure, options may
 * already be partly filled.
 */
#include "host_options.h"

namespace kelthost {

bool ParseHostOptions(int argc, const wchar_t* const* argv, HostOptions& options, std::wstring& error)
{
    std::vector<const wchar_t*> positional;
    for (int i = 0; i < argc; ++i) {
        const std::wstring argument = argv[i];
        if (argument == L"--property" || argument == L"--data") {
            if (i + 1 >= argc) {
                error = argument + L" needs a value";
                return false;
            }
            // The next argument is consumed whatever it looks like, even "--null".
            const std::wstring value = argv[++i];
            if (argument == L"--data") {
                options.data = value;
                continue;
            }
            const std::size_t equals = value.find(L'=');
            if (equals == std::wstring::npos || equals == 0) {
                error = L"--property needs NAME=VALUE, not \"" + value + L"\"";
                return false;
            }
            // Splits at the first equals sign: A=B=C gives A and "B=C", and A= gives an empty
            // value.
            options.properties.emplace_back(value.substr(0, equals), value.substr(equals + 1));
            continue;
        }
        positional.push_back(argv[i]);
    }

    if (positional.empty()) {
        error = L"no export name";
        return false;
    }
    options.exportName = positional.front();
    for (std::size_t i = 1; i < positional.size(); ++i) {
        const std::wstring argument = positional[i];
        if (argument == L"--null")
            options.arguments.emplace_back(std::nullopt);
        else
            options.arguments.emplace_back(argument);
    }

    const std::size_t expected = IsHostEntryPoint(options.exportName) ? 2 : 0;
    if (options.arguments.size() != expected) {
        error = options.exportName + (expected == 2 ? L" takes two arguments" : L" takes no arguments");
        return false;
    }
    return true;
}

bool IsHostEntryPoint(const std::wstring& exportName)
{
    constexpr std::wstring_view suffix = L"Func";
    // The strict size test refuses plain "Func" and keeps the subtraction from wrapping.
    return exportName.size() > suffix.size() &&
           std::wstring_view(exportName).substr(exportName.size() - suffix.size()) == suffix;
}

}  // namespace kelthost
