#include "core/scenario_kinds.h"

#include <algorithm>
#include <cstdint>

namespace keltinst::core {

namespace scenario_text {

namespace {

wchar_t AsciiLower(wchar_t c)
{
    return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

}  // namespace

bool EqualNoCase(std::wstring_view a, std::wstring_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    }
    return true;
}

bool IsAtOrBelow(std::wstring_view path, std::wstring_view root)
{
    if (path.size() < root.size() || !EqualNoCase(path.substr(0, root.size()), root))
        return false;
    return path.size() == root.size() || path[root.size()] == L'\\';
}

bool StartsWithNoCase(std::wstring_view path, std::wstring_view prefix)
{
    return path.size() >= prefix.size() && EqualNoCase(path.substr(0, prefix.size()), prefix);
}

bool IsView(std::wstring_view word)
{
    return word == L"64" || word == L"32";
}

bool IsOneOf(std::wstring_view word, std::initializer_list<std::wstring_view> list)
{
    return std::find(list.begin(), list.end(), word) != list.end();
}

}  // namespace scenario_text

namespace {

using namespace scenario_text;
using Words = std::vector<std::wstring>;

// The registry's own limits: a key's name and a value's name.
constexpr std::size_t kMaxKeyNameLength = 255;
constexpr std::size_t kMaxValueNameLength = 16383;

bool IsNumber(std::wstring_view text)
{
    if (text.empty() || text.size() > 10)
        return false;
    return std::all_of(text.begin(), text.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

bool IsHexDigit(wchar_t c)
{
    return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
}

bool IsValueType(std::wstring_view word)
{
    return IsOneOf(word, {L"sz", L"expand_sz", L"multi_sz", L"dword", L"binary"});
}

// A property assignment of an installer command: NAME=VALUE, NAME upper-case
// letters, digits and underscores (the engine takes only public properties there).
bool IsAssignment(std::wstring_view word)
{
    const std::size_t equals = word.find(L'=');
    if (equals == 0 || equals == std::wstring_view::npos)
        return false;
    return std::all_of(word.begin(), word.begin() + static_cast<std::ptrdiff_t>(equals), [](wchar_t c) {
        return (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'_';
    });
}

// Whether a "touch" statement names what a step changes: a key at or above it
// (or the value itself), the service, the device, a folder at or above the path.
bool Touches(const Scenario& scenario, TouchKind kind, std::wstring_view view, std::wstring_view path,
             std::wstring_view name)
{
    for (const ScenarioTouch& touch : scenario.touches) {
        if (kind == TouchKind::Key || kind == TouchKind::Value) {
            if (touch.kind == TouchKind::Key && touch.view == view && IsAtOrBelow(path, touch.path))
                return true;
            if (kind == TouchKind::Value && touch.kind == TouchKind::Value && touch.view == view &&
                EqualNoCase(touch.path, path) && EqualNoCase(touch.name, name))
                return true;
        } else if (touch.kind == kind) {
            if (kind == TouchKind::Folder ? IsAtOrBelow(path, touch.path) : EqualNoCase(touch.path, path))
                return true;
        }
    }
    return false;
}

std::wstring StepUsage(const ScenarioKind& kind)
{
    return L"step " + std::wstring(kind.name) + L" " + std::wstring(kind.arguments);
}

std::wstring CheckUsage(const ScenarioKind& kind)
{
    return std::wstring(kind.name) + L" " + std::wstring(kind.arguments);
}

// A key as the registry takes it: a root, then names of at most 255
// characters, none empty.
std::wstring KeyProblem(std::wstring_view key)
{
    std::size_t start = 0;
    while (true) {
        const std::size_t end = key.find(L'\\', start);
        const std::wstring_view name = key.substr(start, end == std::wstring_view::npos ? end : end - start);
        if (name.empty())
            return L"the key " + std::wstring(key) + L" holds an empty name";
        if (name.size() > kMaxKeyNameLength)
            return L"a key name longer than " + std::to_wstring(kMaxKeyNameLength) + L" characters";
        if (end == std::wstring_view::npos)
            return {};
        start = end + 1;
    }
}

std::wstring ValueNameProblem(std::wstring_view name)
{
    if (name.size() > kMaxValueNameLength)
        return L"a value name longer than " + std::to_wstring(kMaxValueNameLength) + L" characters";
    return {};
}

// The data of a value as set-reg writes it and reg compares it: a dword is a
// number of 0 to 4294967295 (decimal without a leading zero, or 0x and one to
// eight hex digits), binary data pairs of hex digits; both literal.
std::wstring ValueDataProblem(std::wstring_view type, std::wstring_view data)
{
    if (type == L"dword") {
        const std::wstring form = L"dword data is a number of 0 to 4294967295 (decimal, or 0x and hex digits), not \"" +
                                  std::wstring(data) + L"\"";
        if (data.size() > 2 && data[0] == L'0' && (data[1] == L'x' || data[1] == L'X')) {
            const std::wstring_view digits = data.substr(2);
            return digits.size() <= 8 && std::all_of(digits.begin(), digits.end(), IsHexDigit) ? std::wstring() : form;
        }
        if (!IsNumber(data) || (data.size() > 1 && data[0] == L'0') ||
            std::stoull(std::wstring(data)) > UINT32_MAX)
            return form;
        return {};
    }
    if (type == L"binary") {
        if (data.size() % 2 != 0 || !std::all_of(data.begin(), data.end(), IsHexDigit))
            return L"binary data is pairs of hex digits, not \"" + std::wstring(data) + L"\"";
    }
    return {};
}

// The data of set-reg-bytes and of the check reg-bytes: pairs of hex digits,
// each pair one byte, whatever the type; literal.
std::wstring HexBytesProblem(std::wstring_view data)
{
    if (data.size() % 2 != 0 || !std::all_of(data.begin(), data.end(), IsHexDigit))
        return L"byte data is pairs of hex digits, not \"" + std::wstring(data) + L"\"";
    return {};
}

// The first problem of a list of them.
std::wstring FirstOf(std::initializer_list<std::wstring> problems)
{
    for (const std::wstring& problem : problems) {
        if (!problem.empty())
            return problem;
    }
    return {};
}

// Steps.

std::wstring InstallerStep(const ScenarioKind& kind, const Scenario& scenario, const Words& a)
{
    if (a.empty() || std::find(scenario.packages.begin(), scenario.packages.end(), a[0]) == scenario.packages.end())
        return L"step " + std::wstring(kind.name) + L" names a package of a \"package\" statement";
    for (std::size_t i = 1; i < a.size(); ++i) {
        if (!IsAssignment(a[i]))
            return L"\"" + a[i] + L"\" is not PROPERTY=VALUE (an upper-case name)";
    }
    return {};
}

std::wstring HostStep(const ScenarioKind& kind, const Scenario&, const Words& a)
{
    return a.empty() ? StepUsage(kind) : std::wstring();
}

std::wstring SetRegStep(const ScenarioKind& kind, const Scenario& scenario, const Words& a)
{
    if (a.size() != 5 || !IsView(a[0]) || !IsValueType(a[3]))
        return StepUsage(kind);
    if (!Touches(scenario, TouchKind::Value, a[0], a[1], a[2]))
        return L"set-reg of a value that no \"touch\" statement names";
    return FirstOf({KeyProblem(a[1]), ValueNameProblem(a[2]), ValueDataProblem(a[3], a[4])});
}

// A value of the type with exactly the bytes given, also a text value whose
// terminators are missing or whose size is no whole number of characters.
std::wstring SetRegBytesStep(const ScenarioKind& kind, const Scenario& scenario, const Words& a)
{
    if (a.size() != 5 || !IsView(a[0]) || !IsValueType(a[3]))
        return StepUsage(kind);
    if (!Touches(scenario, TouchKind::Value, a[0], a[1], a[2]))
        return L"set-reg-bytes of a value that no \"touch\" statement names";
    return FirstOf({KeyProblem(a[1]), ValueNameProblem(a[2]), HexBytesProblem(a[4])});
}

std::wstring DelRegStep(const ScenarioKind& kind, const Scenario& scenario, const Words& a)
{
    if (a.size() != 3 || !IsView(a[0]))
        return StepUsage(kind);
    if (!Touches(scenario, TouchKind::Value, a[0], a[1], a[2]))
        return L"del-reg of a value that no \"touch\" statement names";
    return FirstOf({KeyProblem(a[1]), ValueNameProblem(a[2])});
}

std::wstring DelKeyStep(const ScenarioKind& kind, const Scenario& scenario, const Words& a)
{
    if (a.size() != 2 || !IsView(a[0]))
        return StepUsage(kind);
    if (!Touches(scenario, TouchKind::Key, a[0], a[1], {}))
        return L"del-key of a key that no \"touch\" statement names";
    return KeyProblem(a[1]);
}

std::wstring ServiceStep(const ScenarioKind& kind, const Scenario& scenario, const Words& a)
{
    if (a.size() != 1)
        return StepUsage(kind);
    if (!Touches(scenario, TouchKind::Service, {}, a[0], {}))
        return std::wstring(kind.name) + L" of a service that no \"touch\" statement names";
    return {};
}

// A file a step writes, deletes or waits for: in the scenario's work folder or
// a folder it touches.
std::wstring FileStep(const ScenarioKind& kind, const Scenario& scenario, const Words& a)
{
    const std::size_t count = kind.name == L"write-file" ? 2 : 1;
    if (a.size() != count)
        return StepUsage(kind);
    if (!IsAtOrBelow(a[0], L"${Work}") && !Touches(scenario, TouchKind::Folder, {}, a[0], {}))
        return std::wstring(kind.name) + L" outside ${Work} and the touched folders";
    return {};
}

std::wstring DeviceAddStep(const ScenarioKind& kind, const Scenario& scenario, const Words& a)
{
    if (a.size() != 1)
        return StepUsage(kind);
    if (!Touches(scenario, TouchKind::Device, {}, a[0], {}))
        return L"device-add of a device that no \"touch\" statement names";
    return {};
}

std::wstring HttpServerStep(const ScenarioKind& kind, const Scenario&, const Words& a)
{
    if (a.size() != 1 || !IsNumber(a[0]) || a[0].size() != 3)
        return StepUsage(kind) + L" (three digits)";
    return {};
}

// More checks of what the step before left.
std::wstring ChecksStep(const ScenarioKind&, const Scenario& scenario, const Words& a)
{
    if (!a.empty() || scenario.steps.empty())
        return L"step checks takes nothing and follows another step";
    return {};
}

std::wstring NothingStep(const ScenarioKind& kind, const Scenario&, const Words& a)
{
    return a.empty() ? std::wstring() : L"step " + std::wstring(kind.name) + L" takes nothing";
}

std::wstring WaitStep(const ScenarioKind& kind, const Scenario&, const Words& a)
{
    if (a.size() != 1 || !IsNumber(a[0]) || a[0].size() > 2)
        return StepUsage(kind) + L" (at most 99)";
    return {};
}

constexpr ScenarioKind kStepKinds[] = {
    {L"install", L"PACKAGE [PROPERTY=VALUE...]", InstallerStep},
    {L"repair", L"PACKAGE [PROPERTY=VALUE...]", InstallerStep},
    {L"upgrade", L"PACKAGE [PROPERTY=VALUE...]", InstallerStep},
    {L"remove", L"PACKAGE [PROPERTY=VALUE...]", InstallerStep},
    {L"host", L"EXPORT [ARGUMENT...]", HostStep},
    {L"host-again", L"EXPORT [ARGUMENT...]", HostStep},
    {L"set-reg", L"VIEW KEY NAME TYPE DATA", SetRegStep},
    {L"set-reg-bytes", L"VIEW KEY NAME TYPE HEX", SetRegBytesStep},
    {L"del-reg", L"VIEW KEY NAME", DelRegStep},
    {L"del-key", L"VIEW KEY", DelKeyStep},
    {L"start-service", L"NAME", ServiceStep},
    {L"stop-service", L"NAME", ServiceStep},
    {L"deny-service", L"NAME", ServiceStep},
    {L"allow-service", L"NAME", ServiceStep},
    {L"write-file", L"PATH TEXT", FileStep},
    {L"delete-file", L"PATH", FileStep},
    {L"device-add", L"HARDWARE_ID", DeviceAddStep},
    {L"http-server", L"STATUS", HttpServerStep},
    {L"checks", L"", ChecksStep},
    {L"http-server-stop", L"", NothingStep},
    {L"wait-desktop", L"", NothingStep},
    {L"wait", L"SECONDS", WaitStep},
    {L"wait-file", L"PATH", FileStep},
};

// Checks.

// The number of arguments is count, or at least count when more may follow.
std::wstring Arity(const ScenarioKind& kind, const Words& a, std::size_t count, bool more = false)
{
    return (a.size() == count || (more && a.size() > count)) ? std::wstring() : CheckUsage(kind);
}

// The last argument is one of the words of the usage's last argument
// ("present|absent").
std::wstring Choice(const ScenarioKind& kind, const Words& a, std::initializer_list<std::wstring_view> words)
{
    return IsOneOf(a.back(), words) ? std::wstring() : CheckUsage(kind);
}

std::wstring ExitCheck(const ScenarioKind& kind, const Scenario&, const Words& a)
{
    if (a.empty() || !std::all_of(a.begin(), a.end(), [](const std::wstring& w) { return IsNumber(w); }))
        return CheckUsage(kind);
    return {};
}

std::wstring TwoWordsCheck(const ScenarioKind& kind, const Scenario&, const Words& a)
{
    return Arity(kind, a, 2);
}

std::wstring OneWordCheck(const ScenarioKind& kind, const Scenario&, const Words& a)
{
    return Arity(kind, a, 1);
}

std::wstring OneOrMoreCheck(const ScenarioKind& kind, const Scenario&, const Words& a)
{
    return Arity(kind, a, 1, true);
}

std::wstring ActionCheck(const ScenarioKind& kind, const Scenario&, const Words& a)
{
    return FirstOf({Arity(kind, a, 2), a.size() == 2 ? Choice(kind, a, {L"started", L"not-started"}) : L""});
}

std::wstring PresenceCheck(const ScenarioKind& kind, const Scenario&, const Words& a)
{
    return FirstOf({Arity(kind, a, 2), a.size() == 2 ? Choice(kind, a, {L"present", L"absent"}) : L""});
}

std::wstring ServiceCheck(const ScenarioKind& kind, const Scenario&, const Words& a)
{
    return FirstOf({Arity(kind, a, 2), a.size() == 2 ? Choice(kind, a, {L"absent", L"stopped", L"running"}) : L""});
}

std::wstring RestartPromptCheck(const ScenarioKind& kind, const Scenario&, const Words& a)
{
    return FirstOf({Arity(kind, a, 1), a.size() == 1 ? Choice(kind, a, {L"asked", L"none"}) : L""});
}

std::wstring RegCheck(const ScenarioKind& kind, const Scenario&, const Words& a)
{
    const bool absent = a.size() == 4 && a[3] == L"absent";
    if (!(absent || (a.size() == 5 && IsValueType(a[3]))) || !IsView(a[0]))
        return CheckUsage(kind);
    return FirstOf({KeyProblem(a[1]), ValueNameProblem(a[2]), absent ? L"" : ValueDataProblem(a[3], a[4])});
}

std::wstring KeyCheck(const ScenarioKind& kind, const Scenario&, const Words& a)
{
    if (a.size() != 3 || !IsView(a[0]) || !IsOneOf(a[2], {L"present", L"absent"}))
        return CheckUsage(kind);
    return KeyProblem(a[1]);
}

std::wstring RegExactCheck(const ScenarioKind& kind, const Scenario&, const Words& a)
{
    if (a.size() != 5 || !IsValueType(a[3]) || !IsView(a[0]))
        return CheckUsage(kind);
    return FirstOf({KeyProblem(a[1]), ValueNameProblem(a[2]), ValueDataProblem(a[3], a[4])});
}

std::wstring RegBytesCheck(const ScenarioKind& kind, const Scenario&, const Words& a)
{
    if (a.size() != 5 || !IsValueType(a[3]) || !IsView(a[0]))
        return CheckUsage(kind);
    return FirstOf({KeyProblem(a[1]), ValueNameProblem(a[2]), HexBytesProblem(a[4])});
}

std::wstring ValuesCheck(const ScenarioKind& kind, const Scenario&, const Words& a)
{
    if (a.size() < 2 || !IsView(a[0]))
        return CheckUsage(kind);
    return KeyProblem(a[1]);
}

std::wstring BlockCheck(const ScenarioKind& kind, const Scenario&, const Words& a)
{
    return a.empty() ? std::wstring() : std::wstring(kind.name) + L" opens a block and takes nothing else";
}

std::wstring ActionBlockCheck(const ScenarioKind& kind, const Scenario&, const Words& a)
{
    return a.size() == 1 ? std::wstring() : CheckUsage(kind) + L" opens a block";
}

constexpr ScenarioKind kCheckKinds[] = {
    {L"exit", L"CODE [CODE...]", ExitCheck},
    {L"property", L"NAME VALUE", TwoWordsCheck},
    {L"property-code", L"NAME PRODUCT", TwoWordsCheck},
    {L"action", L"NAME started|not-started", ActionCheck},
    {L"last-action", L"NAME", OneWordCheck},
    {L"reg", L"VIEW KEY NAME TYPE DATA | reg VIEW KEY NAME absent", RegCheck},
    {L"reg-exact", L"VIEW KEY NAME TYPE DATA", RegExactCheck},
    {L"reg-bytes", L"VIEW KEY NAME TYPE HEX", RegBytesCheck},
    {L"key", L"VIEW KEY present|absent", KeyCheck},
    {L"values", L"VIEW KEY [NAME...]", ValuesCheck},
    {L"file", L"PATH present|absent", PresenceCheck},
    {L"files", L"FOLDER [NAME...]", OneOrMoreCheck},
    {L"text", L"PATH TEXT", TwoWordsCheck},
    {L"service", L"NAME absent|stopped|running", ServiceCheck},
    {L"device", L"HARDWARE_ID present|absent", PresenceCheck},
    {L"products", L"NAME [VERSION...]", OneOrMoreCheck},
    {L"recorded", L"TEXT", OneWordCheck},
    {L"restart-prompt", L"asked|none", RestartPromptCheck},
    {L"line-like", L"TEXT", OneWordCheck},
    {L"no-line", L"TEXT", OneWordCheck},
    {L"log", L"", BlockCheck, true},
    {L"host-log", L"", BlockCheck, true},
    {L"request", L"", BlockCheck, true},
    {L"log-of", L"ACTION", ActionBlockCheck, true},
};

}  // namespace

std::span<const ScenarioKind> ScenarioStepKinds()
{
    return kStepKinds;
}

std::span<const ScenarioKind> ScenarioCheckKinds()
{
    return kCheckKinds;
}

const ScenarioKind* FindScenarioKind(std::span<const ScenarioKind> kinds, std::wstring_view name)
{
    const auto found =
        std::find_if(kinds.begin(), kinds.end(), [&](const ScenarioKind& kind) { return kind.name == name; });
    return found == kinds.end() ? nullptr : &*found;
}

}  // namespace keltinst::core
