#include "bounds.h"

#include "files.h"
#include "platform.h"

#include "host_options.h"

#include <windows.h>

namespace keltconform {

namespace {

using keltinst::core::HostCommand;
using keltinst::core::ScenarioBounds;
using keltinst::core::ScenarioVariable;

bool ReadHostCommand(const std::vector<std::wstring>& words, HostCommand& command, std::wstring& problem)
{
    // The pointers borrow the text of words, which must stay unchanged until the parse is done.
    // The array has no closing null, so the count passed with it marks its end.
    std::vector<const wchar_t*> argv;
    for (const std::wstring& word : words)
        argv.push_back(word.c_str());
    kelthost::HostOptions host;
    if (!kelthost::ParseHostOptions(static_cast<int>(argv.size()), argv.data(), host, problem))
        return false;
    // Reached only after a successful parse: on failure command keeps what it held and problem is
    // left to the parser.
    command = {host.exportName, host.arguments, host.properties, host.data};
    return true;
}

}  // namespace

std::vector<ScenarioVariable> ScenarioVariables(const Options& options, const std::wstring& name)
{
    const std::wstring work = options.work + L"\\" + name;
    return {
        {L"Kit", options.kit},
        {L"Work", work},
        {L"Fixtures", options.kit + L"\\fixtures"},
        {L"Packages", work + L"\\packages"},
        {L"Host", work + L"\\host"},
        {L"ProgramFiles", ProgramFilesFolder()},
        {L"Windows", WindowsFolder()},
        {L"System", SystemFolder()},
    };
}

ScenarioBounds ReadingBounds(const Options& options, const KitScenario& kit)
{
    std::vector<ScenarioVariable> vars = ScenarioVariables(options, kit.scenario.name);
    const std::wstring work = options.work + L"\\" + kit.scenario.name;
    vars.push_back({L"ShortFixtures", ShortPath(options.kit + L"\\fixtures")});
    vars.push_back({L"ShortWork", ShortPath(work)});
    // The highest port number there is, so a value built with it is as long as one with a real
    // port can get.
    vars.push_back({L"ServerPort", L"65535"});
    // One name for each package: a package a.msi gives Md5:a.msi.
    for (const std::wstring& package : kit.scenario.packages)
        vars.push_back({L"Md5:" + package, L"0"});
    return RunningBounds(vars, kit);
}

ScenarioBounds RunningBounds(const std::vector<ScenarioVariable>& vars, const KitScenario& kit)
{
    return ScenarioBounds{vars, kit.declarations, ReadHostCommand};
}

bool NoLinkAbove(const KitScenario& kit, const ScenarioBounds& bounds, keltinst::core::ScenarioError& error)
{
    const auto linked = [&](const std::wstring& written, std::size_t line) {
        std::wstring path;
        // Text that does not expand counts as not linked here, and error stays untouched.
        if (!keltinst::core::ExpandScenarioText(written, bounds.vars, path))
            return false;
        // The search is given the parent folder, so the last name of the path is not itself part
        // of the question.
        const std::wstring link = LinkOnTheWay(ParentFolder(path));
        if (link.empty())
            return false;
        error.line = line;
        error.message = path + L" lies below " + link + L", a link (a reparse point)";
        return true;
    };
    for (const keltinst::core::ScenarioTouch& touch : kit.scenario.touches) {
        if (touch.kind == keltinst::core::TouchKind::Folder && linked(touch.path, touch.line))
            return false;
    }
    for (const keltinst::core::ScenarioStep& step : kit.scenario.steps) {
        // The test for empty args must come before args[0] is read.
        if ((step.kind == L"write-file" || step.kind == L"delete-file") && !step.args.empty() &&
            linked(step.args[0], step.line))
            return false;
    }
    return true;
}

}  // namespace keltconform
