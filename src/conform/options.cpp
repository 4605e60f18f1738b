/*
 * Turns the command line into an Options in one pass from left to right, then checks which options
 * go together. Two tables map an option's text to the member it fills, so a new switch or value
 * option needs a row there and no new branch. The first problem ends the parse, and what was read
 * before it stays in options.
 */
#include "options.h"

namespace keltconform {

namespace {

// The options that take a value, and where it goes.
struct ValueOption {
    const wchar_t* name;
    std::wstring Options::*target;
};

constexpr ValueOption kValueOptions[] = {
    {L"--junit", &Options::junit},
    {L"--dll", &Options::dll},
    {L"--kit", &Options::kit},
    {L"--work", &Options::work},
};

// The options that are a switch, and what they set.
struct SwitchOption {
    const wchar_t* name;
    bool Options::*target;
};

constexpr SwitchOption kSwitchOptions[] = {
    {L"--list", &Options::list},
    {L"--version", &Options::version},
    {L"--validate", &Options::validate},
    {L"--strict-version", &Options::strictVersion},
    {L"--allow-modified", &Options::allowModified},
    {L"--restore", &Options::restoreOnly},
};

}  // namespace

bool ParseOptions(int argc, wchar_t** argv, Options& options, std::wstring& problem)
{
    // True while plain arguments are taken as names for --only. A switch, --format or a value
    // option turns it off again, so in "--only a b --list c" the c is an unexpected argument.
    bool inOnly = false;
    bool formatGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::wstring argument = argv[i];
        const ValueOption* valueOption = nullptr;
        for (const ValueOption& option : kValueOptions) {
            if (argument == option.name)
                valueOption = &option;
        }
        const SwitchOption* switchOption = nullptr;
        for (const SwitchOption& option : kSwitchOptions) {
            if (argument == option.name)
                switchOption = &option;
        }
        if (switchOption != nullptr) {
            options.*(switchOption->target) = true;
            inOnly = false;
        } else if (argument == L"--format") {
            inOnly = false;
            const std::wstring format = i + 1 < argc ? argv[++i] : L"";
            if (format != L"json" && format != L"text") {
                problem = L"--format needs text or json";
                return false;
            }
            options.json = format == L"json";
            formatGiven = true;
        } else if (argument == L"--only") {
            inOnly = true;
        } else if (valueOption != nullptr) {
            inOnly = false;
            std::wstring& target = options.*(valueOption->target);
            // Takes the next argument whatever it looks like: "--kit --list" makes --list the kit
            // folder. At the end of the line the target becomes empty, which is refused just as an
            // empty argument is.
            target = i + 1 < argc ? argv[++i] : L"";
            if (target.empty()) {
                problem = argument + L" needs a value";
                return false;
            }
        } else if (argument == L"-h" || argument == L"--help" || argument == L"/?") {
            options.help = true;
            // Returns before the checks below, so help is given even with options that do not go
            // together.
            return true;
        } else if (!argument.empty() && argument[0] == L'-') {
            problem = L"unknown option " + argument;
            return false;
        } else if (inOnly) {
            options.only.push_back(argument);
        } else {
            problem = L"unexpected argument " + argument;
            return false;
        }
    }
    if (inOnly && options.only.empty()) {
        problem = L"--only needs at least one scenario name";
        return false;
    }
    if (formatGiven && !options.list) {
        problem = L"--format goes with --list";
        return false;
    }
    // The bools add up as numbers: --list with --version gives 2.
    if (options.list + options.validate + options.version > 1) {
        problem = L"--list, --validate and --version go alone";
        return false;
    }
    return true;
}

}  // namespace keltconform
