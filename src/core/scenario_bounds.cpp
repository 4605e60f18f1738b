#include "core/scenario_bounds.h"

#include "core/scenario_kinds.h"
#include "core/service_name.h"

#include <algorithm>
#include <array>

namespace keltinst::core {

namespace {

using namespace scenario_text;

bool IsAsciiLetter(wchar_t c)
{
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

bool IsDigit(wchar_t c)
{
    return c >= L'0' && c <= L'9';
}

bool IsDigits(std::wstring_view text, std::size_t maxLength)
{
    return !text.empty() && text.size() <= maxLength && std::all_of(text.begin(), text.end(), IsDigit);
}

// The characters of an address's path and query that need no quoting.
bool IsAddressCharacter(wchar_t c)
{
    return IsAsciiLetter(c) || IsDigit(c) || std::wstring_view(L"-._~/%?=&+").find(c) != std::wstring_view::npos;
}

std::wstring Quoted(std::wstring_view text)
{
    return L"\"" + std::wstring(text) + L"\"";
}

const std::wstring* Variable(const std::vector<ScenarioVariable>& vars, std::wstring_view name)
{
    const auto found =
        std::find_if(vars.begin(), vars.end(), [&](const ScenarioVariable& v) { return v.name == name; });
    return found == vars.end() ? nullptr : &found->value;
}

// The text with its ${...} names replaced; the problem when it cannot be.
bool Expand(std::wstring_view text, const ScenarioBounds& bounds, std::wstring& out, std::wstring& problem)
{
    if (ExpandScenarioText(text, bounds.vars, out))
        return true;
    problem = Quoted(text) + L" holds an unknown ${...} name or is longer than " +
              std::to_wstring(kScenarioMaxExpanded) + L" characters expanded";
    return false;
}

// path, expanded, below the root that a ${...} name stands for: the form a
// "touch folder" statement writes it in, for the kit's own bounds.
bool Unexpand(const std::wstring& path, const std::vector<ScenarioVariable>& vars, std::wstring& written)
{
    // The longest root first: the system folder lies below the Windows folder.
    static constexpr std::array<std::wstring_view, 4> roots = {L"System", L"Windows", L"ProgramFiles", L"Work"};
    const std::wstring* best = nullptr;
    std::wstring_view bestName;
    for (std::wstring_view name : roots) {
        const std::wstring* value = Variable(vars, name);
        if (value != nullptr && !value->empty() && IsAtOrBelow(path, *value) &&
            (best == nullptr || value->size() > best->size())) {
            best = value;
            bestName = name;
        }
    }
    if (best == nullptr)
        return false;
    written = L"${" + std::wstring(bestName) + L"}" + path.substr(best->size());
    return true;
}

std::vector<std::wstring> TouchedFolders(const Scenario& scenario, const ScenarioBounds& bounds)
{
    std::vector<std::wstring> folders;
    for (const ScenarioTouch& touch : scenario.touches) {
        std::wstring path;
        if (touch.kind == TouchKind::Folder && ExpandScenarioText(touch.path, bounds.vars, path))
            folders.push_back(std::move(path));
    }
    return folders;
}

// What the checks of one step look at: the bounds, and the scenario's touched
// folders expanded once.
struct StepPlace {
    StepPlace(const Scenario& stepScenario, const ScenarioBounds& stepBounds)
        : scenario(stepScenario), bounds(stepBounds), folders(TouchedFolders(stepScenario, stepBounds))
    {
    }
    const Scenario& scenario;
    const ScenarioBounds& bounds;
    const std::vector<std::wstring> folders;
};

// A path the kit changes (or, with fixtures, hands on to be read): plain, and
// below ${Work}, a touched folder or ${Fixtures}.
std::wstring PlaceProblem(const std::wstring& path, const StepPlace& place, bool fixtures, std::size_t maxLength)
{
    const ScenarioBounds& bounds = place.bounds;
    if (std::wstring problem = PathFormProblem(path, maxLength); !problem.empty())
        return problem;
    const std::wstring* work = Variable(bounds.vars, L"Work");
    const std::wstring* fixtureFolder = Variable(bounds.vars, L"Fixtures");
    if (work != nullptr && IsAtOrBelow(path, *work))
        return {};
    if (fixtures && fixtureFolder != nullptr && IsAtOrBelow(path, *fixtureFolder))
        return {};
    for (const std::wstring& folder : place.folders) {
        if (IsAtOrBelow(path, folder))
            return {};
    }
    return path + L" is outside ${Work}" + (fixtures ? L", ${Fixtures}" : L"") +
           L" and the folders the scenario touches";
}

bool PackageMatches(std::wstring_view pattern, std::wstring_view package)
{
    const std::size_t star = pattern.find(L'*');
    if (star == std::wstring_view::npos)
        return EqualNoCase(pattern, package);
    const std::wstring_view head = pattern.substr(0, star);
    const std::wstring_view tail = pattern.substr(star + 1);
    return package.size() >= head.size() + tail.size() && StartsWithNoCase(package, head) &&
           EqualNoCase(package.substr(package.size() - tail.size()), tail);
}

const PropertyDeclaration* FindDeclaration(const ScenarioBounds& bounds, std::wstring_view package,
                                           std::wstring_view property)
{
    for (const PropertyDeclaration& declaration : bounds.declarations) {
        if (declaration.property == property && PackageMatches(declaration.package, package))
            return &declaration;
    }
    return nullptr;
}

bool IsLoopbackAddress(std::wstring_view value)
{
    constexpr std::wstring_view head = L"http://127.0.0.1:";
    if (value.substr(0, head.size()) != head)
        return false;
    value.remove_prefix(head.size());
    const std::size_t end = std::min(value.find(L'/'), value.size());
    const std::wstring_view port = value.substr(0, end);
    if (!IsDigits(port, 5) || std::stoul(std::wstring(port)) == 0 || std::stoul(std::wstring(port)) > 65535)
        return false;
    const std::wstring_view rest = value.substr(end);
    return std::all_of(rest.begin(), rest.end(), IsAddressCharacter);
}

// An address that the HTTP check cannot take as it stands, of which every host
// it could name is 127.0.0.1 (or none) and every port it could read is one:
// blanks at its ends, the scheme http, the kit's unknown scheme kelt or none,
// "//" or not, the host 127.0.0.1 or, after "//", none, a port of digits and
// letters whose leading digits, taken as a 16-bit number, are no 0 (never the
// scheme's default port), a path of address characters and blanks.
bool IsMalformedLoopbackAddress(std::wstring_view value)
{
    const std::size_t first = value.find_first_not_of(L' ');
    if (first == std::wstring_view::npos)
        return false;
    value = value.substr(first, value.find_last_not_of(L' ') - first + 1);
    for (const std::wstring_view scheme : {std::wstring_view(L"http:"), std::wstring_view(L"kelt:")}) {
        if (value.substr(0, scheme.size()) == scheme) {
            value.remove_prefix(scheme.size());
            break;
        }
    }
    const bool authority = value.substr(0, 2) == L"//";
    if (authority)
        value.remove_prefix(2);
    constexpr std::wstring_view host = L"127.0.0.1";
    if (value.substr(0, host.size()) == host)
        value.remove_prefix(host.size());
    else if (!authority || value.substr(0, 1) != L":")
        return false;
    if (value.substr(0, 1) == L":") {
        value.remove_prefix(1);
        const std::size_t end = std::min(value.find(L'/'), value.size());
        const std::wstring_view port = value.substr(0, end);
        if (port.empty() || port.size() > 12 || !std::all_of(port.begin(), port.end(), [](wchar_t c) {
                return IsAsciiLetter(c) || IsDigit(c);
            }))
            return false;
        unsigned long number = 0;
        for (std::size_t i = 0; i < port.size() && IsDigit(port[i]); ++i)
            number = (number * 10 + static_cast<unsigned long>(port[i] - L'0')) % 65536;
        if (number == 0)
            return false;
        value.remove_prefix(end);
    }
    if (!value.empty() && value.front() != L'/')
        return false;
    return std::all_of(value.begin(), value.end(), [](wchar_t c) { return c == L' ' || IsAddressCharacter(c); });
}

bool IsKitSchemeAddress(std::wstring_view value)
{
    constexpr std::wstring_view head = L"keltconform:";
    if (value.substr(0, head.size()) != head)
        return false;
    value.remove_prefix(head.size());
    return std::all_of(value.begin(), value.end(), IsAddressCharacter);
}

// A hardware ID of the kit's own, or a pattern that matches only such IDs: no
// real device has one. As the module reads a pattern, a leading at sign is
// dropped and after an apostrophe a star is an ordinary character; a star may
// stand after ROOT\KELT, since the text before the first star begins the ID.
// Between ROOT\KELT and a star may also stand characters past ASCII (from
// U+007F on, no surrogate), at the edge of the service name's 8-bit copy: the
// ID still begins with ROOT\KELT, and the name after the star stays ASCII.
bool IsKitHardwareId(std::wstring_view id)
{
    if (id.size() > 64)
        return false;
    if (!id.empty() && id.front() == L'@')
        id.remove_prefix(1);
    const bool literal = !id.empty() && id.front() == L'\'';
    if (literal)
        id.remove_prefix(1);
    std::wstring_view rest;
    bool star = literal;
    bool root = false;
    if (StartsWithNoCase(id, L"*KELT")) {
        rest = id.substr(5);
    } else if (StartsWithNoCase(id, L"ROOT\\KELT")) {
        rest = id.substr(9);
        star = true;
        root = true;
    } else {
        return false;
    }
    bool beforeStar = root;
    return std::all_of(rest.begin(), rest.end(), [&](wchar_t c) {
        if (c == L'*')
            beforeStar = false;
        if (beforeStar && c >= 0x7F && (c < 0xD800 || c > 0xDFFF))
            return true;
        return IsAsciiLetter(c) || IsDigit(c) || c == L'_' || c == L'-' || (star && c == L'*');
    });
}

// A service of the kit's own: its name begins with "kelt", or it is the sample's.
bool IsKitServiceName(std::wstring_view name)
{
    return name.find_first_of(L"\\/") == std::wstring_view::npos &&
           ((name.size() > 4 && StartsWithNoCase(name, L"kelt")) || EqualNoCase(name, L"VorlixSample"));
}

// The driver package install starts the service that the hardware ID names
// (the text after its first star): one of the kit's, or a name no service can
// have (none, or one with a path separator).
bool StartsOnlyKitServices(std::wstring_view id)
{
    const std::wstring name = ServiceNameFromHardwareId(id);
    return name.empty() || name.find_first_of(L"\\/") != std::wstring::npos || IsKitServiceName(name);
}

constexpr std::wstring_view kForeignServiceProblem =
    L" names a service that is not the kit's (the text after its first star, which the driver package install "
    L"starts)";

// A value of a declared property: empty (the property not set), or of its form.
std::wstring ValueProblem(const PropertyDeclaration& declaration, const std::wstring& value, const StepPlace& place)
{
    if (value.empty())
        return {};
    const std::wstring name = declaration.property + L"=" + value;
    switch (declaration.form) {
    case PropertyForm::Path:
        if (std::wstring problem = PlaceProblem(value, place, true, kScenarioMaxExpanded); !problem.empty())
            return name + L": " + problem;
        return {};
    case PropertyForm::Url:
        if (IsLoopbackAddress(value) || IsKitSchemeAddress(value) || IsMalformedLoopbackAddress(value))
            return {};
        return name + L" is no loopback address http://127.0.0.1:PORT/..., no keltconform: address and no "
                      L"malformed form of a loopback address";
    case PropertyForm::Number:
        return IsDigits(value, 10) ? std::wstring() : name + L" is not a number";
    case PropertyForm::HardwareId:
        return IsKitHardwareId(value) ? std::wstring() : name + L" is not a hardware ID of the kit's";
    case PropertyForm::ServiceHardwareId:
        if (!IsKitHardwareId(value))
            return name + L" is not a hardware ID of the kit's";
        return StartsOnlyKitServices(value) ? std::wstring() : name + std::wstring(kForeignServiceProblem);
    case PropertyForm::Text:
        return std::none_of(value.begin(), value.end(), [](wchar_t c) { return c < 0x20; })
                   ? std::wstring()
                   : name + L" holds a control character";
    case PropertyForm::Words:
        if (std::find(declaration.words.begin(), declaration.words.end(), value) != declaration.words.end())
            return {};
        return name + L" is none of the values the kit declares for " + declaration.property;
    }
    return {};
}

std::wstring PropertyProblem(std::wstring_view package, const std::wstring& property, const std::wstring& value,
                             const StepPlace& place)
{
    const PropertyDeclaration* declaration = FindDeclaration(place.bounds, package, property);
    if (declaration == nullptr)
        return property + L" is not a property that the kit declares for " + std::wstring(package) +
               L" (packages\\properties.txt)";
    return ValueProblem(*declaration, value, place);
}

// What a host step hands the module: an INF of the kit's fixtures or one of
// the kit's hardware IDs.
std::wstring HostValueProblem(const std::wstring& value, const ScenarioBounds& bounds)
{
    if (value.empty() || IsKitHardwareId(value))
        return {};
    const std::wstring* fixtures = Variable(bounds.vars, L"Fixtures");
    const bool inf = value.size() > 4 && EqualNoCase(std::wstring_view(value).substr(value.size() - 4), L".inf");
    if (inf && PathFormProblem(value).empty() && fixtures != nullptr && IsAtOrBelow(value, *fixtures) &&
        value.size() > fixtures->size())
        return {};
    return Quoted(value) + L" is neither an INF of the kit's fixtures (${Fixtures}\\NAME.inf) nor a hardware ID "
                           L"of the kit's (*KELT..., ROOT\\KELT...)";
}

std::wstring HostProblem(const std::vector<std::wstring>& words, const StepPlace& place)
{
    const ScenarioBounds& bounds = place.bounds;
    HostCommand command;
    std::wstring problem;
    if (!bounds.readHost)
        return L"no reader of kelthost's command line";
    if (!bounds.readHost(words, command, problem))
        return L"kelthost refuses the command line: " + problem;
    // The host's driver package installs start the service their hardware ID names.
    const bool startsService = EqualNoCase(command.exportName, L"InstallFunc") ||
                               EqualNoCase(command.exportName, L"MsiInstall");
    const auto valueProblem = [&](const std::wstring& value) {
        if (std::wstring p = HostValueProblem(value, bounds); !p.empty())
            return p;
        if (startsService && IsKitHardwareId(value) && !StartsOnlyKitServices(value))
            return Quoted(value) + std::wstring(kForeignServiceProblem);
        return std::wstring();
    };
    for (const std::optional<std::wstring>& argument : command.arguments) {
        if (std::wstring p = argument ? valueProblem(*argument) : std::wstring(); !p.empty())
            return p;
    }
    if (command.data) {
        // "<FIELD><FIELD>...": each field up to its ">".
        std::wstring_view data = *command.data;
        while (!data.empty()) {
            if (data.front() != L'<' || data.find(L'>') == std::wstring_view::npos)
                return L"the host's data " + Quoted(*command.data) + L" is not of the form <FIELD><FIELD>";
            const std::size_t close = data.find(L'>');
            if (std::wstring p = valueProblem(std::wstring(data.substr(1, close - 1))); !p.empty())
                return p;
            data.remove_prefix(close + 1);
        }
    }
    for (const auto& [property, value] : command.properties) {
        if (std::wstring p = PropertyProblem(kHostDeclarations, property, value, place); !p.empty())
            return p;
    }
    return {};
}

bool IsInstallerKind(std::wstring_view kind)
{
    return IsOneOf(kind, {L"install", L"repair", L"upgrade", L"remove"});
}

std::wstring TouchProblem(const ScenarioTouch& touch, const ScenarioBounds& bounds)
{
    ScenarioTouch expanded = touch;
    std::wstring problem;
    if (!Expand(touch.path, bounds, expanded.path, problem))
        return problem;
    if (touch.kind == TouchKind::Folder) {
        if (std::wstring form = PathFormProblem(expanded.path); !form.empty())
            return form;
        // Below the root it names, by its own bounds again: "${Work}\x" holds
        // no other root's path once expanded.
        if (!Unexpand(expanded.path, bounds.vars, expanded.path) || !IsOwnTouch(expanded))
            return L"the kit may not change " + Quoted(touch.path) + L", which stands for a folder outside its bounds";
        return {};
    }
    if (!IsOwnTouch(expanded))
        return L"the kit may not change " + expanded.path + L", which " + Quoted(touch.path) + L" stands for";
    return {};
}

}  // namespace

bool IsOwnTouch(const ScenarioTouch& touch)
{
    // The kit's own class of devices: never a real one, whose filter lists the
    // machine's devices need.
    static constexpr std::array<std::wstring_view, 11> ownKeys = {
        L"HKLM\\SOFTWARE\\KeltConform",
        L"HKLM\\SYSTEM\\KeltConform",
        L"HKCU\\Software\\Classes\\keltconform",
        L"HKLM\\SOFTWARE\\Classes\\keltconform",
        L"HKLM\\SYSTEM\\CurrentControlSet\\Control\\Class\\{8F2B6C1E-3A4D-4E5F-9B7A-1C2D3E4F5A6B}",  // kKitDeviceClass
        // The product's own keys and its engines' registrations, which a machine
        // with the product installed already holds: saved and put back.
        L"HKLM\\SOFTWARE\\Halvern\\Halvern Vorlix",
        L"HKLM\\SOFTWARE\\Halvern\\Halvern Vorlix Sample",
        // The product key's 32-bit view by its path in the 64-bit view.
        L"HKLM\\SOFTWARE\\Wow6432Node\\Halvern\\Halvern Vorlix",
        // The sample product's own class of devices, whose filter list its INF fills.
        L"HKLM\\SYSTEM\\CurrentControlSet\\Control\\Class\\{7D3E2A10-5B4C-4E6F-9A81-0C2D3E4F5A6B}",
        L"HKLM\\SOFTWARE\\Classes\\CLSID\\{B7E24C09-3A5D-4F18-9D6C-2E81F0A4C675}",
        L"HKLM\\SOFTWARE\\Classes\\CLSID\\{5D3F0A17-9C42-4B6E-8E21-C7A09B54F3D2}",
    };
    switch (touch.kind) {
    case TouchKind::Key:
        return std::any_of(ownKeys.begin(), ownKeys.end(),
                           [&](std::wstring_view own) { return IsAtOrBelow(touch.path, own); });
    case TouchKind::Value:
        if (EqualNoCase(touch.path, L"HKLM\\SYSTEM\\CurrentControlSet\\Services\\LanmanServer\\Parameters"))
            return EqualNoCase(touch.name, L"IRPStackSize");
        return std::any_of(ownKeys.begin(), ownKeys.end(),
                           [&](std::wstring_view own) { return IsAtOrBelow(touch.path, own); });
    case TouchKind::Service:
        return IsKitServiceName(touch.path);
    case TouchKind::Device:
        // A root-enumerated device of the kit's class, whose ID no real device has.
        return (StartsWithNoCase(touch.path, L"*KELTC") || StartsWithNoCase(touch.path, L"ROOT\\KELTC")) &&
               touch.path.find_first_of(L"\\/", 5) == std::wstring::npos && touch.path.size() <= 64;
    case TouchKind::Folder:
        if (touch.path.find(L"..") != std::wstring::npos)
            return false;
        return IsAtOrBelow(touch.path, L"${Work}") ||
               (StartsWithNoCase(touch.path, L"${ProgramFiles}\\Kelt") && touch.path.size() > 20) ||
               IsAtOrBelow(touch.path, L"${ProgramFiles}\\Halvern Vorlix Sample") ||
               IsAtOrBelow(touch.path, L"${Windows}\\KeltConform") ||
               (StartsWithNoCase(touch.path, L"${System}\\drivers\\keltc") && touch.path.size() > 24) ||
               EqualNoCase(touch.path, L"${System}\\drivers\\vorlixflt.sys");
    }
    return false;
}

std::wstring PathFormProblem(std::wstring_view path, std::size_t maxLength)
{
    const std::wstring shown = Quoted(path);
    if (path.size() > maxLength)
        return shown + L" is longer than " + std::to_wstring(maxLength) + L" characters";
    if (path.substr(0, 2) == L"\\\\" || path.substr(0, 2) == L"//")
        return shown + L" is a device or network path, not a path on a drive";
    if (path.size() < 3 || !IsAsciiLetter(path[0]) || path[1] != L':' || path[2] != L'\\')
        return shown + L" is not a full path on a drive (C:\\...)";
    std::size_t start = 3;
    while (true) {
        const std::size_t end = std::min(path.find(L'\\', start), path.size());
        const std::wstring_view name = path.substr(start, end - start);
        if (name.empty())
            return shown + L" holds an empty name";
        if (name == L"." || name == L"..")
            return shown + L" holds \"" + std::wstring(name) + L"\"";
        for (wchar_t c : name) {
            if (c < 0x20 || std::wstring_view(L":/*?\"<>|").find(c) != std::wstring_view::npos)
                return shown + L" holds " + (c == L':' ? std::wstring(L"a stream (\":\")")
                                             : c < 0x20 ? std::wstring(L"a control character")
                                                        : L"\"" + std::wstring(1, c) + L"\"");
        }
        if (name.back() == L'.' || name.back() == L' ')
            return shown + L" holds a name ending in a dot or a blank";
        if (end == path.size())
            break;
        start = end + 1;
    }
    return {};
}

bool ParsePropertyDeclarations(std::wstring_view text, std::vector<PropertyDeclaration>& declarations,
                               ScenarioError& error)
{
    declarations.clear();
    error = ScenarioError();
    auto fail = [&](std::size_t line, std::wstring message) {
        error.line = line;
        error.message = std::move(message);
        return false;
    };
    if (text.size() > kScenarioMaxBytes)
        return fail(0, L"the file is larger than " + std::to_wstring(kScenarioMaxBytes) + L" characters");
    std::size_t number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find(L'\n');
        std::wstring_view line = text.substr(0, end);
        text.remove_prefix(end == std::wstring_view::npos ? text.size() : end + 1);
        ++number;
        if (line.size() > kScenarioMaxLineLength)
            return fail(number, L"the line is longer than " + std::to_wstring(kScenarioMaxLineLength) + L" characters");
        std::vector<std::wstring> words;
        const std::size_t first = line.find_first_not_of(L" \t\r");
        if (first == std::wstring_view::npos || line[first] == L'#')
            continue;
        if (!line.empty() && line.back() == L'\r')
            line.remove_suffix(1);
        if (!SplitScenarioWords(line, words))
            return fail(number, L"an open quote or more than " + std::to_wstring(kScenarioMaxWords) + L" words");
        static constexpr std::array<std::pair<std::wstring_view, PropertyForm>, 7> forms = {{
            {L"path", PropertyForm::Path},
            {L"url", PropertyForm::Url},
            {L"number", PropertyForm::Number},
            {L"words", PropertyForm::Words},
            {L"hardware-id", PropertyForm::HardwareId},
            {L"service-hardware-id", PropertyForm::ServiceHardwareId},
            {L"text", PropertyForm::Text},
        }};
        const auto form = words.size() >= 3 ? std::find_if(forms.begin(), forms.end(),
                                                           [&](const auto& f) { return f.first == words[2]; })
                                            : forms.end();
        if (form == forms.end() || (form->second == PropertyForm::Words) != (words.size() > 3))
            return fail(number, L"PACKAGE PROPERTY path|url|number|hardware-id|service-hardware-id|text | PACKAGE PROPERTY words WORD...");
        if (std::count(words[0].begin(), words[0].end(), L'*') > 1 ||
            words[0].find_first_of(L"\\/:") != std::wstring::npos)
            return fail(number, L"a package is a plain file name, with at most one \"*\"");
        if (declarations.size() >= kMaxPropertyDeclarations)
            return fail(number, L"more than " + std::to_wstring(kMaxPropertyDeclarations) + L" declarations");
        declarations.push_back({words[0], words[1], form->second, {words.begin() + 3, words.end()}});
    }
    return true;
}

std::wstring StepBoundsProblem(const Scenario& scenario, const ScenarioStep& step, const ScenarioBounds& bounds)
{
    std::vector<std::wstring> args;
    for (const std::wstring& arg : step.args) {
        std::wstring expanded;
        std::wstring problem;
        if (!Expand(arg, bounds, expanded, problem))
            return problem;
        args.push_back(std::move(expanded));
    }
    const StepPlace place(scenario, bounds);
    if (IsInstallerKind(step.kind)) {
        for (std::size_t i = 1; i < args.size(); ++i) {
            const std::size_t equals = args[i].find(L'=');
            if (equals == std::wstring::npos)
                return Quoted(args[i]) + L" is not PROPERTY=VALUE";
            if (std::wstring problem = PropertyProblem(step.args[0], args[i].substr(0, equals),
                                                       args[i].substr(equals + 1), place);
                !problem.empty())
                return problem;
        }
        return {};
    }
    if (step.kind == L"host" || step.kind == L"host-again")
        return HostProblem(args, place);
    if (IsOneOf(step.kind, {L"write-file", L"delete-file", L"wait-file"}) && !args.empty())
        return PlaceProblem(args[0], place, false, kScenarioMaxPath);
    return {};
}

bool CheckScenarioBounds(const Scenario& scenario, const ScenarioBounds& bounds, ScenarioError& error)
{
    error = ScenarioError();
    auto fail = [&](std::size_t line, std::wstring message, const std::wstring& file = {}) {
        error.line = line;
        error.message = std::move(message);
        error.file = file;
        return false;
    };
    for (const ScenarioTouch& touch : scenario.touches) {
        if (std::wstring problem = TouchProblem(touch, bounds); !problem.empty())
            return fail(touch.line, std::move(problem));
    }
    for (const ScenarioStep& step : scenario.steps) {
        if (std::wstring problem = StepBoundsProblem(scenario, step, bounds); !problem.empty())
            return fail(step.line, std::move(problem));
        for (const ScenarioCheck& check : step.checks) {
            // What a check reads is named plainly too.
            if (!IsOneOf(check.kind, {L"file", L"files", L"text"}) || check.args.empty())
                continue;
            std::wstring path;
            std::wstring problem;
            if (!Expand(check.args[0], bounds, path, problem))
                return fail(check.line, std::move(problem), check.file);
            if (problem = PathFormProblem(path, kScenarioMaxExpanded); !problem.empty())
                return fail(check.line, std::move(problem), check.file);
        }
    }
    return true;
}

}  // namespace keltinst::core
