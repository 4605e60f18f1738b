/*
 * Runs CheckScenarioBounds over single statements and over the scenarios in KELT_SCENARIOS_DIR,
 * and tests PathFormProblem and ParsePropertyDeclarations beside it. A text first goes through
 * ParseScenario, which leaves names such as ${Work} unexpanded; the parsed scenario then meets a
 * ScenarioBounds that holds the values of those names, the property declarations and a reader for
 * host commands. Bounds() makes that value afresh for a scenario name and reads the declarations
 * from the scenarios folder, so an edit there can change the results here. Refusals are judged by
 * a part of their message and by their line.
 */
#include "core/scenario_bounds.h"

#include "host/host_options.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using keltinst::core::CheckScenarioBounds;
using keltinst::core::HostCommand;
using keltinst::core::ParsePropertyDeclarations;
using keltinst::core::ParseScenario;
using keltinst::core::PathFormProblem;
using keltinst::core::Scenario;
using keltinst::core::ScenarioBounds;
using keltinst::core::ScenarioError;

// For failure messages: a unit above 0xFF loses its upper bits, so the result is fit for reading
// but not for comparing.
std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

// The file's UTF-8 text as the kit reads it (characters past ASCII included).
std::wstring ReadFile(const std::filesystem::path& path)
{
    // Binary mode keeps CR LF as the file has it. A file that cannot be opened leaves the text
    // empty, which the include reader in the last test reports as not readable.
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string text = bytes.str();
    std::wstring wide;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // The first byte gives the length of the sequence, and the mask 0x7F >> length keeps its
        // data bits. For example C3 9F has length 2 and mask 0x1F: C3 gives 3, then 3 << 6 joined
        // with the low six bits of 9F gives 0xDF, the letter ß.
        const std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        char32_t c = length == 1 ? byte : byte & (0x7F >> length);
        // The second condition stops a sequence that the end of the text cuts short from reading
        // past it.
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        wide += static_cast<wchar_t>(c);
        i += length;
    }
    return wide;
}

// Lets CheckScenarioBounds read the words of a host step with the option parser of kelthost, so
// --data, --property and --null mean the same to the check as to that parser. On false command is
// left as it was, and problem is what the parser made of it.
bool ReadHost(const std::vector<std::wstring>& words, HostCommand& command, std::wstring& problem)
{
    // Holds pointers into the strings of words, so words must not change until ParseHostOptions
    // has returned.
    std::vector<const wchar_t*> argv;
    for (const std::wstring& word : words)
        argv.push_back(word.c_str());
    kelthost::HostOptions host;
    if (!kelthost::ParseHostOptions(static_cast<int>(argv.size()), argv.data(), host, problem))
        return false;
    command = {host.exportName, host.arguments, host.properties, host.data};
    return true;
}

// The folders of a run as a Windows machine has them, and the kit's own
// declarations.
ScenarioBounds Bounds(const std::wstring& scenario)
{
    // Work, Packages, Host and ShortWork contain the scenario's name, so the bounds of one
    // scenario do not fit another. The two Short names have the same values as their long forms.
    // ServerPort is 65535, the highest port there is, which gives a URL with ${ServerPort} its
    // longest port.
    ScenarioBounds bounds;
    bounds.vars = {
        {L"Kit", L"C:\\kit"},
        {L"Work", L"C:\\kit\\work\\" + scenario},
        {L"Fixtures", L"C:\\kit\\fixtures"},
        {L"Packages", L"C:\\kit\\work\\" + scenario + L"\\packages"},
        {L"Host", L"C:\\kit\\work\\" + scenario + L"\\host"},
        {L"ProgramFiles", L"C:\\Program Files"},
        {L"Windows", L"C:\\windows"},
        {L"System", L"C:\\windows\\system32"},
        {L"ShortFixtures", L"C:\\kit\\fixtures"},
        {L"ShortWork", L"C:\\kit\\work\\" + scenario},
        {L"ServerPort", L"65535"},
    };
    ScenarioError error;
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
    // return one. The declarations come from the kit's own properties.txt, so the property cases
    // below hold only as long as that file declares those properties.
    EXPECT_TRUE(ParsePropertyDeclarations(
        ReadFile(std::filesystem::path(KELT_SCENARIOS_DIR) / "packages" / "properties.txt"), bounds.declarations,
        error))
        << error.line << ": " << Narrow(error.message);
    bounds.readHost = ReadHost;
    return bounds;
}

// One statement too many, each breaking one bound once its names are expanded:
// refused with its line, and nothing of the scenario runs.
TEST(CheckScenarioBounds, RefusesWhatLiesOutsideOnceExpanded)
{
    // The statements get through ParseScenario and break a bound by the value that a name
    // receives. For example "${ProgramFiles}\Kelt${Windows}" becomes C:\Program
    // Files\KeltC:\windows, whose second colon would open a stream, and "${Work}\\?\C:\x" has an
    // empty name right after the work folder.
    struct Case {
        std::wstring statement;
        const wchar_t* message;  // empty: within the bounds
    };
    // Some pairs of rows mark where a rule turns. A port counts by its value in 16 bits: 65536 is
    // 0 there and is refused, 65545 is 9 and is taken. A file step stops at 259 characters, while
    // HASH_VALUE may name a path with 400 characters in one name. For an install, the text after
    // the first star of a hardware ID has to be a service of the kit: keltcdisvc passes, but
    // Spooler, Dhcp and Beep do not.
    const Case cases[] = {
        {L"step write-file \"${Work}\\..\\..\\..\\x\" hi", L"holds \"..\""},
        {L"step delete-file ${Work}\\..", L"holds \"..\""},
        {L"step wait-file ${Work}\\..\\..\\go", L"holds \"..\""},
        {L"step write-file ${Work}\\a:stream x", L"a stream"},
        {L"step write-file ${Work}\\\\?\\C:\\x x", L"empty name"},
        {L"step write-file \"${Work}\\x. \" x", L"ending in a dot or a blank"},
        {L"step write-file ${Work}\\* x", L"\"*\""},
        {L"step write-file ${Work}\\x\\ x", L"empty name"},
        {L"step write-file ${Work}\\" + std::wstring(300, L'x') + L" x", L"longer than 259"},
        {L"touch folder \"${ProgramFiles}\\Kelt${Windows}\"", L"a stream"},
        {L"touch folder \"${ProgramFiles}\\KeltX.\"", L"ending in a dot"},
        {L"step install web.msi CHECK_URL=file:///C:/some.exe", L"no loopback address"},
        {L"step install web.msi CHECK_URL=http://127.0.0.1.example:80/", L"no loopback address"},
        {L"step install web.msi CHECK_URL=http://127.0.0.1:0/", L"no loopback address"},
        {L"step install web.msi \"CHECK_URL=keltconform:a b\"", L"no loopback address"},
        // Malformed loopback addresses: no other host, no port that reads as 0
        // (the scheme's default), no empty host that a path could fill.
        {L"step install web.msi CHECK_URL=http://127.0.0.1:x/", L"no loopback address"},
        {L"step install web.msi CHECK_URL=http://127.0.0.1:65536/", L"no loopback address"},
        {L"step install web.msi CHECK_URL=http:///kelt", L"no loopback address"},
        {L"step install web.msi CHECK_URL=kelt://example.com/", L"no loopback address"},
        {L"step install web.msi CHECK_URL=//127.0.0.1@example.com/", L"no loopback address"},
        {L"step install web.msi \"CHECK_URL=http://127.0.0.1 .example/\"", L"no loopback address"},
        {L"step install web.msi CHECK_URL=ftp://127.0.0.1:9/", L"no loopback address"},
        {L"step install web.msi CHECK_URL=http://127.0.0.1:9/a\\b", L"no loopback address"},
        {L"step install web.msi \"CHECK_URL= \"", L"no loopback address"},
        {L"step install web.msi INSTALLDIR=C:\\windows\\system32\\drivers\\etc\\", L"INSTALLDIR is not a property"},
        {L"step install query.msi HASH_VALUE=C:\\windows\\win.ini", L"outside ${Work}, ${Fixtures}"},
        {L"step install query.msi HASH_VALUE=${Fixtures}\\..\\..\\windows\\win.ini", L"holds \"..\""},
        {L"step install rollback.msi KELT_FAIL=1x", L"not a number"},
        {L"step install web.msi LAUNCH=other", L"none of the values"},
        {L"step install sample-9.9.msi KELT_CASE=all", L"KELT_CASE is not a property"},
        {L"step host InstallHinfSectionFunc C:\\windows\\inf\\machine.inf *KeltHost", L"an INF of the kit's fixtures"},
        {L"step host InstallHinfSectionFunc \"${Fixtures}\\..\\x.inf\" *KeltHost", L"an INF of the kit's fixtures"},
        {L"step host InstallFunc ${Fixtures}\\host.inf PCI\\VEN_8086&DEV_1234", L"hardware ID"},
        // A star after *KELT would let the rest match anywhere in a real device's ID.
        {L"step host UninstallFunc ${Fixtures}\\host.inf *KELT*", L"hardware ID"},
        {L"step host UninstallFunc ${Fixtures}\\host.inf @*KELTX*PCI", L"hardware ID"},
        {L"step host UninstallFunc ${Fixtures}\\host.inf ROOT*\\KELT", L"hardware ID"},
        {L"step host UninstallFunc ${Fixtures}\\host.inf @@ROOT\\KELTX", L"hardware ID"},
        // Characters past ASCII only between ROOT\KELT and its first star.
        {L"step install driver_install.msi DRIVER_HARDWARE_ID=*KELT\u00FF", L"hardware ID"},
        {L"step install driver_install.msi DRIVER_HARDWARE_ID=ROOT\\KELTX*kelt\u00FF", L"hardware ID"},
        {L"step install driver_install.msi DRIVER_HARDWARE_ID=ROOT\\KELT\u007E*keltcdisvc", L"hardware ID"},
        {L"step install driver_install.msi DRIVER_HARDWARE_ID=ROOT\u00FF\\KELT*keltcdisvc", L"hardware ID"},
        // The driver package install starts the service after the ID's first star.
        {L"step install driver_install.msi DRIVER_HARDWARE_ID=ROOT\\KELT*Spooler", L"not the kit's"},
        {L"step install driver_install.msi DRIVER_HARDWARE_ID=*KELT", L"not the kit's"},
        {L"step host InstallFunc ${Fixtures}\\host.inf ROOT\\KELT*Dhcp", L"not the kit's"},
        {L"step host --data <${Fixtures}\\host.inf><ROOT\\KELT*Beep> MsiInstall", L"not the kit's"},
        {L"step host --data <C:\\x.inf><*KeltHost> MsiInstallHinfSection", L"an INF of the kit's fixtures"},
        {L"step host --data <${Fixtures}\\host.inf><*KeltHost MsiInstallHinfSection", L"<FIELD><FIELD>"},
        {L"step host --property PRODUCT_ID=x MsiSetSQUID", L"none of the values"},
        {L"step host --property INSTALLDIR=C:\\ MsiSetSQUID", L"INSTALLDIR is not a property"},
        {L"step host --data", L"kelthost refuses"},
        {L"step wait 1\n  file ${Work}\\..\\x present", L"holds \"..\""},
        {L"step wait 1\n  text ${Work}\\a:b x", L"a stream"},
        // Within the bounds, as the kit's own scenarios write them.
        {L"step install web.msi CHECK_URL=http://127.0.0.1:${ServerPort}/kelt/register", L""},
        {L"step install web.msi LAUNCH=plain CHECK_URL=keltconform:welcome", L""},
        {L"step install web.msi LAUNCH=plain CHECK_URL=", L""},
        {L"step install web.msi CHECK_URL=127.0.0.1:${ServerPort}/kelt", L""},
        {L"step install web.msi CHECK_URL=kelt://127.0.0.1:${ServerPort}/kelt", L""},
        {L"step install web.msi CHECK_URL=http://:${ServerPort}/kelt", L""},
        {L"step install web.msi CHECK_URL=http://127.0.0.1:65545/kelt", L""},
        {L"step install web.msi CHECK_URL=http://127.0.0.1:${ServerPort}x/kelt", L""},
        {L"step install web.msi \"CHECK_URL= http://127.0.0.1:9/kelt two \"", L""},
        {L"step install query.msi HASH_VALUE=${Fixtures}\\abc.bin", L""},
        {L"step install query.msi HASH_VALUE=${Work}\\" + std::wstring(400, L'k'), L""},
        {L"step install sample-12.5.2-failing.msi KELT_FAIL=1", L""},
        {L"step host InstallHinfSectionFunc ${Fixtures}\\host.inf *KeltHost", L""},
        {L"step host InstallHinfSectionFunc --null *KeltHost", L""},
        {L"step host UninstallFunc ${Fixtures}\\host.inf ROOT\\KELT*FLT", L""},
        {L"step install driver_install.msi DRIVER_HARDWARE_ID=ROOT\\KELTX*KELTY*keltcdisvc", L""},
        {L"step install driver_install.msi DRIVER_HARDWARE_ID=ROOT\\KELTX", L""},
        {L"step host InstallFunc ${Fixtures}\\host.inf *KeltHost", L""},
        {L"step install driver_install.msi DRIVER_HARDWARE_ID=ROOT\\KELT\u007F\u0080\u00FF\u0100\u20AC*keltcdisvc", L""},
        {L"step host UninstallFunc ${Fixtures}\\host.inf '*KELT*X", L""},
        {L"step host UninstallFunc ${Fixtures}\\host.inf @'ROOT\\KELT*X", L""},
        {L"step host --data <${Fixtures}\\host.inf><*KeltHost> MsiInstallHinfSection", L""},
        {L"step host --property PRODUCT_ID={12345678-9abc-def0-1234-56789abcdef0} MsiSetSQUID", L""},
        {L"step write-file \"${ProgramFiles}\\KeltX\\a.txt\" x", L""},
    };
    // The packages have to be declared here, since ParseScenario refuses an install step that
    // names an undeclared one. The touched folder KeltX is what lets the last case write a file
    // below Program Files.
    const std::wstring head = L"scenario a\npackage web.msi\npackage query.msi\npackage rollback.msi\n"
                              L"package sample-12.5.2-failing.msi\npackage sample-9.9.msi\npackage driver_install.msi\n"
                              L"touch folder \"${ProgramFiles}\\KeltX\"\n";
    for (const Case& c : cases) {
        // A step last, for the statements that are not one.
        const std::wstring text = head + c.statement + L"\nstep wait 1\n";
        Scenario scenario;
        ScenarioError error;
        // Parsing has to succeed even for the cases to be refused; otherwise the test would see
        // the parser's refusal and not that of the bounds. ASSERT ends the test here, as an
        // unparsed scenario is nothing to check.
        ASSERT_TRUE(ParseScenario(text, scenario, error)) << Narrow(c.statement) << ": " << Narrow(error.message);
        const bool within = CheckScenarioBounds(scenario, Bounds(L"a"), error);
        // An empty message stands for a case within the bounds, so this one line checks both
        // outcomes.
        EXPECT_EQ(within, std::wstring(c.message).empty()) << Narrow(c.statement) << ": " << Narrow(error.message);
        if (!within) {
            EXPECT_NE(error.message.find(c.message), std::wstring::npos) << Narrow(error.message);
            EXPECT_GE(error.line, 7u) << Narrow(c.statement);
        }
    }
}

TEST(PathFormProblem, PlainPathsOnly)
{
    // An empty result means no problem. The paths in the loop are refused for having no name below
    // the drive, for being relative, for a device or server prefix, for a forward slash, or for a
    // name that is "." or holds a control character, a quote or a bar.
    EXPECT_EQ(PathFormProblem(L"C:\\Program Files\\Kelt Test\\a.txt"), L"");
    for (const wchar_t* path : {L"C:", L"C:\\", L"x\\y", L"\\\\?\\C:\\x", L"\\\\server\\share\\x", L"//server/x",
                                L"C:\\a/b", L"C:\\a\\\x01", L"C:\\a\\\"b\"", L"C:\\a\\b|c", L"C:\\a\\.\\b"})
        EXPECT_NE(PathFormProblem(path), L"") << Narrow(path);
}

TEST(ParsePropertyDeclarations, RefusesLinesOutOfTheForm)
{
    std::vector<keltinst::core::PropertyDeclaration> declarations;
    ScenarioError error;
    // Refused are a kind that is absent or unknown, words with nothing after it, a word too many
    // after path, a file name with two stars, and one that leads to another folder.
    for (const wchar_t* text : {L"a.msi P", L"a.msi P color", L"a.msi P words", L"a.msi P path extra",
                                L"*a*.msi P number", L"..\\a.msi P number"}) {
        EXPECT_FALSE(ParsePropertyDeclarations(std::wstring(L"# c\n") + text + L"\n", declarations, error))
            << Narrow(text);
        // The comment in front is skipped but still counts as a line, so the bad line is the
        // second.
        EXPECT_EQ(error.line, 2u);
    }
}

// Every scenario the kit ships is within its bounds.
TEST(CheckScenarioBounds, TakesTheKitsOwnScenarios)
{
    // Counted so that an empty or wrong folder does not pass with nothing checked; see the lower
    // bound at the end.
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(KELT_SCENARIOS_DIR)) {
        if (entry.path().extension() != ".scn")
            continue;
        ++count;
        Scenario scenario;
        ScenarioError error;
        // Reads an included file from the scenarios folder itself. An empty file counts as not
        // readable, since ReadFile gives the same empty text for a file that is not there.
        const auto reader = [](const std::wstring& name, std::wstring& text) {
            text = ReadFile(std::filesystem::path(KELT_SCENARIOS_DIR) / std::string(name.begin(), name.end()));
            return !text.empty();
        };
        // ASSERT ends the whole test at the first scenario that does not parse, while the bounds
        // check below uses EXPECT and goes on to the next file.
        ASSERT_TRUE(ParseScenario(ReadFile(entry.path()), scenario, error, reader))
            << entry.path() << ":" << error.line << ": " << Narrow(error.message);
        // Has to follow the parse: the name read from the scenario decides where its work folder
        // lies.
        ScenarioBounds bounds = Bounds(scenario.name);
        // The names of the form Md5:<package> depend on the packages of the scenario, so Bounds()
        // cannot hold them. Expansion refuses a name that has no value.
        for (const std::wstring& package : scenario.packages)
            bounds.vars.push_back({L"Md5:" + package, L"0"});
        EXPECT_TRUE(CheckScenarioBounds(scenario, bounds, error))
            << entry.path() << ":" << error.line << ": " << Narrow(error.message);
    }
    EXPECT_GE(count, 20u);
}

}  // namespace
