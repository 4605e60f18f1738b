// The scenario parser, the bounds' check and the property declarations' reader,
// and the installer-log readers on arbitrary text: a parsed scenario keeps
// within its capacities and names only what the kit owns, a refusal names its
// problem, and the log readers never return more lines than the text has.
#include "core/scenario.h"
#include "core/scenario_bounds.h"
#include "core/scenario_log.h"
#include "fuzz_input.h"

#include <algorithm>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    keltfuzz::FuzzInput input(data, size);
    const std::wstring text = input.ByteRest();

    keltinst::core::Scenario scenario;
    keltinst::core::ScenarioError error;
    if (keltinst::core::ParseScenario(text, scenario, error)) {
        if (scenario.name.empty() || scenario.steps.empty() || scenario.steps.size() > keltinst::core::kScenarioMaxSteps)
            std::abort();
        for (const keltinst::core::ScenarioTouch& touch : scenario.touches) {
            if (!keltinst::core::IsOwnTouch(touch))
                std::abort();
        }
        for (const keltinst::core::ScenarioStep& step : scenario.steps) {
            if (step.checks.size() > keltinst::core::kScenarioMaxChecks)
                std::abort();
            for (const keltinst::core::ScenarioCheck& check : step.checks) {
                if (check.lines.size() > keltinst::core::kScenarioMaxBlockLines)
                    std::abort();
            }
        }
        keltinst::core::ScenarioBounds bounds;
        bounds.vars = {{L"Work", L"C:\\k\\w"}, {L"Fixtures", L"C:\\k\\f"}, {L"ProgramFiles", L"C:\\P"},
                       {L"Windows", L"C:\\W"}, {L"System", L"C:\\W\\S"}, {L"ServerPort", L"1"}};
        keltinst::core::ScenarioError declarationError;
        keltinst::core::ParsePropertyDeclarations(L"a.msi P path\nb*.msi Q words x y\nkelthost.exe R url\n",
                                                  bounds.declarations, declarationError);
        bounds.readHost = [](const std::vector<std::wstring>& words, keltinst::core::HostCommand& command,
                             std::wstring&) {
            command.exportName = words.empty() ? std::wstring() : words.back();
            for (std::size_t i = 0; i + 1 < words.size(); ++i)
                command.arguments.emplace_back(words[i]);
            return true;
        };
        keltinst::core::ScenarioError boundsError;
        if (!keltinst::core::CheckScenarioBounds(scenario, bounds, boundsError) && boundsError.message.empty())
            std::abort();
    } else if (error.message.empty()) {
        std::abort();
    }

    std::vector<keltinst::core::PropertyDeclaration> declarations;
    if (!keltinst::core::ParsePropertyDeclarations(text, declarations, error) && error.message.empty())
        std::abort();
    if (declarations.size() > keltinst::core::kMaxPropertyDeclarations)
        std::abort();

    std::wstring expanded;
    const std::vector<keltinst::core::ScenarioVariable> vars = {{L"Work", L"C:\\w"}, {L"Kit", text.substr(0, 64)}};
    if (keltinst::core::ExpandScenarioText(text, vars, expanded) && expanded.size() > keltinst::core::kScenarioMaxExpanded)
        std::abort();

    const std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), L'\n')) + 1;
    const std::vector<std::wstring> actions = keltinst::core::InstallerActionLines(text);
    if (actions.size() > lines || keltinst::core::InstallerActionBlock(text, L"A").size() > actions.size())
        std::abort();
    std::wstring value;
    keltinst::core::LastLoggedProperty(text, L"P", value);
    const std::vector<std::wstring> want(actions.begin(), actions.begin() + std::min<std::size_t>(2, actions.size()));
    if (!want.empty() && keltinst::core::FindLogBlock(actions, want) != 0)
        std::abort();
    for (const std::wstring& line : actions)
        keltinst::core::LogLineLike(line, text.substr(0, 32));
    return 0;
}
