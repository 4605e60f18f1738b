/*
 * Tests the scenario language and the reading of logs, both on text held in memory. ParseScenario
 * turns a text into steps, checks and touches, or returns false with a line, a message and, for an
 * included file, its name; SplitScenarioWords and ExpandScenarioText are tested on their own. The
 * log half picks action lines, blocks and properties out of an installer log, compares lines with
 * expected ones, and checks the bytes of a host log against the runs that wrote it. Line numbers
 * in the expectations count from 1 and include comments and blank lines, so adding a line to a
 * text shifts them.
 */
#include "core/scenario.h"
#include "core/scenario_log.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace keltinst::core;

const wchar_t* const kValid =
    L"# a comment\n"
    L"scenario settings-1\n"
    L"about The settings, with \"quotes\" kept\n"
    L"package settings.msi\n"
    L"touch key 64 \"HKLM\\SOFTWARE\\Halvern\\Halvern Vorlix\"\n"
    L"touch value 64 HKLM\\SYSTEM\\CurrentControlSet\\Services\\LanmanServer\\Parameters IRPStackSize\n"
    L"touch service keltcsvc\n"
    L"touch folder \"${ProgramFiles}\\KeltConform Settings\"\n"
    L"\n"
    L"step set-reg 64 \"HKLM\\SOFTWARE\\Halvern\\Halvern Vorlix\" DefaultPath sz \"C:\\Backups\\Old\"\r\n"
    L"step install settings.msi LOGFILE_PATH=C:\\log.txt EMPTY=\n"
    L"  exit 0 3010\n"
    L"  wine: property OWN_VERSION_NT 601\n"
    L"  log\n"
    L"    ### MsiActivateLogFile START ###\n"
    L"    \"quoted\" # not a comment\n"
    L"    (empty)\n"
    L"  end\n"
    L"  log-of MsiDeleteSettings\n"
    L"  end\n"
    L"step remove settings.msi\n"
    L"  skip wine the engine cannot remove devices\n"
    L"  reg 64 \"HKLM\\SOFTWARE\\Halvern\\Halvern Vorlix\" Keyword absent\n"
    L"step wait 1\n"
    L"  only windows the user's classes\n"
    L"step checks\n"
    L"  only windows the device goes\n"
    L"  device ROOT\\KELTCA absent\n";

TEST(ParseScenario, ReadsEveryStatement)
{
    Scenario s;
    ScenarioError error;
    // Stops here on failure, as the expectations below index into steps and checks that would not
    // exist.
    ASSERT_TRUE(ParseScenario(kValid, s, error)) << error.line << ": " << std::string(error.message.begin(), error.message.end());
    EXPECT_EQ(s.name, L"settings-1");
    EXPECT_EQ(s.about, L"The settings, with \"quotes\" kept");
    ASSERT_EQ(s.packages.size(), 1u);
    ASSERT_EQ(s.touches.size(), 4u);
    // The quotes that hold the blank in the key together are not part of the value, whereas the
    // text of about, above, keeps its quotes.
    EXPECT_EQ(s.touches[0].path, L"HKLM\\SOFTWARE\\Halvern\\Halvern Vorlix");
    EXPECT_EQ(s.touches[1].name, L"IRPStackSize");
    EXPECT_EQ(s.touches[3].kind, TouchKind::Folder);
    ASSERT_EQ(s.steps.size(), 5u);
    // The steps are set-reg, install, remove, wait and checks, in the order of the text. The only
    // and skip lines become fields of their step and are not counted among its checks.
    EXPECT_EQ(s.steps[3].onlyOn, Engine::Windows);
    EXPECT_EQ(s.steps[4].kind, L"checks");
    ASSERT_EQ(s.steps[4].checks.size(), 1u);
    EXPECT_EQ(s.steps[4].checks[0].kind, L"device");
    EXPECT_EQ(s.steps[3].onlyFact, L"the user's classes");
    // This line ends in CR LF; a carriage return left on the last word would show here.
    EXPECT_EQ(s.steps[0].args.back(), L"C:\\Backups\\Old");
    const ScenarioStep& install = s.steps[1];
    EXPECT_EQ(install.line, 11u);
    // The four are exit, property, log and log-of. A whole block makes one check, with its text in
    // lines.
    ASSERT_EQ(install.checks.size(), 4u);
    EXPECT_EQ(install.checks[0].args, (std::vector<std::wstring>{L"0", L"3010"}));
    EXPECT_EQ(install.checks[1].engine, Engine::Wine);
    // Inside a block, quotes and # are plain text and the indent is dropped. An empty line has to
    // be written as (empty).
    EXPECT_EQ(install.checks[2].lines,
              (std::vector<std::wstring>{L"### MsiActivateLogFile START ###", L"\"quoted\" # not a comment", L""}));
    // A block may be closed right after it opens; the check then has no lines.
    EXPECT_TRUE(install.checks[3].lines.empty());
    EXPECT_EQ(s.steps[2].skipOn, Engine::Wine);
    EXPECT_EQ(s.steps[2].skipFact, L"the engine cannot remove devices");
    Scenario timed;
    // timeout belongs to the step before it. 900 is the highest value taken, and 0 in the second
    // step means that none was given.
    ASSERT_TRUE(ParseScenario(L"scenario a\nstep wait 1\ntimeout 900\nstep wait 2\n", timed, error));
    EXPECT_EQ(timed.steps[0].timeoutSeconds, 900u);
    EXPECT_EQ(timed.steps[1].timeoutSeconds, 0u);
}

// A use line is replaced by copies of the group's checks at that very place. The first step
// therefore has exit, then the group's products, action and log, then last-action, which makes
// five; the second has the same three and two of its own.
TEST(ParseScenario, GroupsAreCopiedWhereTheyAreUsed)
{
    const wchar_t* const text =
        L"scenario g\n"
        L"package a.msi\n"
        L"group installed\n"
        L"  products \"Kelt A\" 1.0.0\n"
        L"  wine: action InstallExecute started\n"
        L"  log\n"
        L"    end-group\n"
        L"  end\n"
        L"end-group\n"
        L"step install a.msi\n"
        L"  exit 1603\n"
        L"  use installed\n"
        L"  last-action LaunchConditions\n"
        L"step remove a.msi\n"
        L"  use installed\n"
        L"  property-code WIX_UPGRADE_DETECTED \"Kelt A\"\n"
        L"  action RemoveExistingProducts not-started\n";
    Scenario s;
    ScenarioError error;
    ASSERT_TRUE(ParseScenario(text, s, error)) << error.line << ": " << std::string(error.message.begin(), error.message.end());
    ASSERT_EQ(s.steps.size(), 2u);
    const std::vector<ScenarioCheck>& first = s.steps[0].checks;
    ASSERT_EQ(first.size(), 5u);
    EXPECT_EQ(first[0].kind, L"exit");
    EXPECT_EQ(first[1].kind, L"products");
    EXPECT_EQ(first[1].line, 4u);  // where the group says it
    EXPECT_EQ(first[2].engine, Engine::Wine);
    EXPECT_EQ(first[3].lines, (std::vector<std::wstring>{L"end-group"}));  // literal inside a block
    EXPECT_EQ(first[4].kind, L"last-action");
    const std::vector<ScenarioCheck>& second = s.steps[1].checks;
    ASSERT_EQ(second.size(), 5u);
    // Index 1 is the second check of the group, index 3 the first one after it: the copies come
    // before the step's own checks, as the text has them.
    EXPECT_EQ(second[1].args, (std::vector<std::wstring>{L"InstallExecute", L"started"}));
    EXPECT_EQ(second[3].args, (std::vector<std::wstring>{L"WIX_UPGRADE_DETECTED", L"Kelt A"}));
}

TEST(ParseScenario, IncludedGroupsAndWhereTheirLinesAre)
{
    // Serves the included files from memory. It returns false for a name it does not know, which
    // is how the case of missing.checks gets its error.
    const ScenarioIncludeReader reader = [](const std::wstring& name, std::wstring& text) {
        if (name == L"states.checks")
            text = L"# the states\ngroup none\n  products \"Kelt A\"\nend-group\n";
        else if (name == L"step.checks")
            text = L"step wait 1\n";
        else if (name == L"open.checks")
            text = L"group g\n  log\n";
        else if (name == L"nested.checks")
            text = L"include states.checks\n";
        else
            return false;
        return true;
    };
    Scenario s;
    ScenarioError error;
    ASSERT_TRUE(ParseScenario(L"scenario a\ninclude states.checks\nstep wait 1\n  use none\n  exit 0\n", s, error, reader))
        << std::string(error.message.begin(), error.message.end());
    ASSERT_EQ(s.steps[0].checks.size(), 2u);
    // A check that came in by an include carries the name of that file and its line there:
    // products is the third line of states.checks, after the comment and the group line. A check
    // of the scenario itself has an empty file name.
    EXPECT_EQ(s.steps[0].checks[0].file, L"states.checks");
    EXPECT_EQ(s.steps[0].checks[0].line, 3u);
    EXPECT_EQ(s.steps[0].checks[1].file, L"");

    struct Case {
        const wchar_t* text;
        std::size_t line;
        const wchar_t* file;
        const wchar_t* message;
    };
    const Case cases[] = {
        {L"scenario a\ninclude missing.checks\nstep wait 1\n", 2, L"", L"cannot read missing.checks"},
        {L"scenario a\ninclude ..\\states.checks\nstep wait 1\n", 2, L"", L"plain file name"},
        {L"scenario a\ninclude states.scn\nstep wait 1\n", 2, L"", L"ending in .checks"},
        {L"scenario a\ninclude step.checks\nstep wait 1\n", 1, L"step.checks", L"groups only"},
        {L"scenario a\ninclude open.checks\nstep wait 1\n", 2, L"open.checks", L"not closed"},
        {L"scenario a\ninclude nested.checks\nstep wait 1\n", 1, L"nested.checks", L"groups only"},
        {L"scenario a\nstep wait 1\ninclude states.checks\n", 3, L"", L"before the first step"},
        {L"scenario a\ninclude states.checks\ninclude states.checks\nstep wait 1\n", 2, L"states.checks",
         L"a second group"},
    };
    for (const Case& c : cases) {
        // The same scenario and error objects serve the cases one after the other, so file, line
        // and message have to be those of the latest call. The text's length is printed to tell
        // which case failed.
        EXPECT_FALSE(ParseScenario(c.text, s, error, reader)) << std::wstring(c.text).size();
        EXPECT_EQ(error.line, c.line) << std::string(error.message.begin(), error.message.end());
        EXPECT_EQ(error.file, c.file);
        EXPECT_NE(error.message.find(c.message), std::wstring::npos)
            << std::string(error.message.begin(), error.message.end());
    }
    // Without a reader nothing is included.
    EXPECT_FALSE(ParseScenario(L"scenario a\ninclude states.checks\nstep wait 1\n", s, error));
    EXPECT_EQ(error.line, 2u);
}

TEST(ParseScenario, RefusesWhatItCannotRunSafely)
{
    struct Case {
        const wchar_t* text;
        std::size_t line;
        const wchar_t* message;
    };
    const std::wstring head = L"scenario a\npackage a.msi\n";
    // A statement that is wrong by itself is reported at its own line, while something left open,
    // such as a log block or a group, is reported at the last line of the text. A touch covers
    // exactly what it names: the key KeltConform\A does not cover its neighbour AB, nor A itself
    // in the 32-bit view, and keltsvca does not cover keltsvcb. The parent key Halvern is refused,
    // although kValid touches the key Halvern Vorlix below it.
    const Case cases[] = {
        {L"package a.msi\n", 1, L"first statement"},
        {L"scenario A\n", 1, L"a-z"},
        {L"scenario a\n", 1, L"no step"},
        {L"scenario a\nscenario b\n", 2, L"second"},
        {L"scenario a\nstep install b.msi\n", 2, L"names a package"},
        {L"scenario a\npackage ..\\a.msi\n", 2, L"plain file name"},
        {L"scenario a\npackage a.msi\nstep install a.msi prop=1\n", 3, L"PROPERTY=VALUE"},
        {L"scenario a\npackage a.msi\nstep install a.msi\nexit zero\n", 4, L"exit CODE"},
        {L"scenario a\npackage a.msi\nstep install a.msi\nlog\n### x\n", 5, L"not closed"},
        {L"scenario a\npackage a.msi\nstep install a.msi\nreg 64 HKLM\\X N sz\n", 4, L"reg VIEW"},
        {L"scenario a\npackage a.msi\nstep install a.msi\nreg-exact 64 HKLM\\X N absent\n", 4, L"reg-exact VIEW"},
        {L"scenario a\npackage a.msi\nstep install a.msi\nreg-exact 64 HKLM\\X N binary 0g\n", 4, L"binary"},
        {L"scenario a\npackage a.msi\nstep install a.msi\nservice kelt RUNNING\n", 4, L"service NAME"},
        {L"scenario a\nstep wait 1\nfrobnicate\n", 3, L"unknown statement"},
        {L"scenario a\nstep reboot\n", 2, L"unknown step"},
        {L"scenario a\nstep checks\n", 2, L"follows another step"},
        {L"scenario a\nstep wait 1\nstep checks now\n", 3, L"takes nothing"},
        {L"scenario a\nexit 0\n", 2, L"belongs to a step"},
        {L"scenario a\nstep wait 1\npackage a.msi\n", 3, L"before the first step"},
        {L"scenario a\nstep wait 1\nskip linux x\n", 3, L"skip wine"},
        {L"scenario a\nstep wait 1\nonly wine x\nskip windows y\n", 4, L"a second"},
        {L"scenario a\ntimeout 10\n", 2, L"belongs to a step"},
        {L"scenario a\nstep wait 1\ntimeout 0\n", 3, L"1 to 900"},
        {L"scenario a\nstep wait 1\ntimeout 901\n", 3, L"1 to 900"},
        {L"scenario a\nstep wait 1\ntimeout 99999999\n", 3, L"1 to 900"},
        {L"scenario a\nstep wait 1\ntimeout 5\ntimeout 6\n", 4, L"a second"},
        {L"scenario a\nstep wait \"1\n", 2, L"open quote"},
        // Only what is the kit's own, or the few values it saves and puts back.
        {L"scenario a\ntouch key 64 HKLM\\SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e967-e325-11ce-bfc1-08002be10318}\n", 2, L"may not change"},
        {L"scenario a\ntouch key 64 HKLM\\SOFTWARE\\Halvern\n", 2, L"may not change"},
        {L"scenario a\ntouch key 64 HKLM\\SOFTWARE\\Wow6432Node\\Halvern\n", 2, L"may not change"},
        {L"scenario a\ntouch key 64 \"HKLM\\SOFTWARE\\Wow6432Node\\Halvern\\Halvern Vorlix2\"\n", 2, L"may not change"},
        {L"scenario a\ntouch value 64 HKLM\\SYSTEM\\CurrentControlSet\\Services\\LanmanServer\\Parameters Size\n", 2, L"may not change"},
        {L"scenario a\ntouch service spooler\n", 2, L"may not change"},
        {L"scenario a\ntouch folder C:\\Windows\n", 2, L"may not change"},
        {L"scenario a\ntouch folder ${Work}\\..\\..\\x\n", 2, L"may not change"},
        {L"scenario a\nstep set-reg 64 HKLM\\SOFTWARE\\KeltConform\\A N sz x\n", 2, L"no \"touch\""},
        {L"scenario a\ntouch key 64 HKLM\\SOFTWARE\\KeltConform\\A\nstep set-reg 32 HKLM\\SOFTWARE\\KeltConform\\A N sz x\n", 3, L"no \"touch\""},
        {L"scenario a\ntouch key 64 HKLM\\SOFTWARE\\KeltConform\\A\nstep set-reg-bytes 64 HKLM\\SOFTWARE\\KeltConform\\AB N multi_sz 0000\n", 3, L"no \"touch\""},
        {L"scenario a\ntouch key 64 HKLM\\SOFTWARE\\KeltConform\\A\nstep del-key 64 HKLM\\SOFTWARE\\KeltConform\\AB\n", 3, L"no \"touch\""},
        {L"scenario a\nstep start-service keltsvc\n", 2, L"no \"touch\""},
        {L"scenario a\nstep deny-service keltsvc\n", 2, L"no \"touch\""},
        {L"scenario a\ntouch service keltsvca\nstep allow-service keltsvcb\n", 3, L"no \"touch\""},
        {L"scenario a\ntouch service keltsvc\nstep deny-service keltsvc keltsvc\n", 3, L"deny-service NAME"},
        {L"scenario a\ntouch device PCI\\VEN_8086&DEV_1234\n", 2, L"may not change"},
        {L"scenario a\ntouch device *KELTC\\..\\X\n", 2, L"may not change"},
        {L"scenario a\ntouch device ROOT\\KELTCA\nstep device-add ROOT\\KELTCB\n", 3, L"no \"touch\""},
        {L"scenario a\nstep write-file C:\\x.txt hello\n", 2, L"outside"},
        // Groups: defined before their use, of checks only, closed.
        {L"scenario a\nstep wait 1\nuse g\n", 3, L"no group g"},
        {L"scenario a\nuse g\n", 2, L"belongs to a step"},
        {L"scenario a\ngroup g\nexit 0\n", 3, L"not closed"},
        {L"scenario a\ngroup g\nstep wait 1\nend-group\n", 3, L"checks only"},
        {L"scenario a\ngroup g\nuse g\nend-group\n", 3, L"checks only"},
        {L"scenario a\ngroup g\nend-group\ngroup g\n", 4, L"a second group"},
        {L"scenario a\ngroup G\n", 2, L"a-z"},
        {L"scenario a\nend-group\n", 2, L"belongs to a step"},
        {L"scenario a\nstep wait 1\naction X done\n", 3, L"started|not-started"},
        {L"scenario a\nstep wait 1\nlast-action\n", 3, L"last-action NAME"},
        {L"scenario a\nstep wait 1\nrestart-prompt yes\n", 3, L"asked|none"},
        {L"scenario a\nstep wait 1\nrestart-prompt\n", 3, L"asked|none"},
        {L"scenario a\nstep wait 1\nrestart-prompt asked twice\n", 3, L"asked|none"},
        {L"scenario a\nstep wait 1\nrequest GET\n", 3, L"opens a block"},
        {L"scenario a\nstep wait 1\nfiles\n", 3, L"files FOLDER"},
        {L"scenario a\nstep wait 1\nvalues HKLM\\X\n", 3, L"values VIEW KEY"},
        {L"scenario a\nstep wait 1\nproperty-code X\n", 3, L"property-code NAME PRODUCT"},
        {L"scenario a\nstep delete-file C:\\x.txt\n", 2, L"outside"},
        {L"scenario a\nstep wait 1\nstep wait-file C:\\go\n", 3, L"wait-file outside"},
        {L"scenario a\nstep wait-file\n", 2, L"wait-file PATH"},
    };
    for (const Case& c : cases) {
        // Made anew for each case, so no line or message of an earlier refusal can satisfy the
        // expectations.
        Scenario s;
        ScenarioError error;
        EXPECT_FALSE(ParseScenario(c.text, s, error)) << std::wstring(c.text).size();
        EXPECT_EQ(error.line, c.line) << std::string(error.message.begin(), error.message.end());
        EXPECT_NE(error.message.find(c.message), std::wstring::npos)
            << std::string(error.message.begin(), error.message.end());
    }
}

// The data of set-up steps and of the checks that compare values is of its
// type's form when the file is read, not when the step runs.
TEST(ParseScenario, ValueDataOfItsForm)
{
    struct Case {
        const wchar_t* statement;
        const wchar_t* message;  // empty: taken
    };
    // Pairs of rows mark the limits. 4294967295 is the largest value of 32 bits and is taken, one
    // more is refused. 017 is refused for its leading zero, as is a value with a sign or a blank.
    // Hex data needs whole pairs, so 123 fails and "" is taken as no bytes. ${ServerPort} is
    // refused as data because the form is checked on the text as written, before a name has a
    // value.
    const Case cases[] = {
        {L"step set-reg 64 HKLM\\SOFTWARE\\KeltConform\\A N dword 4294967295", L""},
        {L"step set-reg 64 HKLM\\SOFTWARE\\KeltConform\\A N dword 0xFFFFFFFF", L""},
        {L"step set-reg 64 HKLM\\SOFTWARE\\KeltConform\\A N dword 0", L""},
        {L"step set-reg 64 HKLM\\SOFTWARE\\KeltConform\\A N binary \"\"", L""},
        {L"step set-reg 64 HKLM\\SOFTWARE\\KeltConform\\A N binary 00fF", L""},
        {L"step set-reg 64 HKLM\\SOFTWARE\\KeltConform\\A N dword 4294967296", L"dword data"},
        {L"step set-reg 64 HKLM\\SOFTWARE\\KeltConform\\A N dword 0x100000000", L"dword data"},
        {L"step set-reg 64 HKLM\\SOFTWARE\\KeltConform\\A N dword -1", L"dword data"},
        {L"step set-reg 64 HKLM\\SOFTWARE\\KeltConform\\A N dword 017", L"dword data"},
        {L"step set-reg 64 HKLM\\SOFTWARE\\KeltConform\\A N dword \" 1\"", L"dword data"},
        {L"step set-reg 64 HKLM\\SOFTWARE\\KeltConform\\A N dword ${ServerPort}", L"dword data"},
        {L"step set-reg 64 HKLM\\SOFTWARE\\KeltConform\\A N binary 123", L"binary data"},
        {L"step set-reg 64 HKLM\\SOFTWARE\\KeltConform\\A N binary 0g", L"binary data"},
        {L"step set-reg 64 HKLM\\SOFTWARE\\KeltConform\\A\\\\B N sz x", L"empty name"},
        // Bytes of any type, as many as the pairs give: also half a character.
        {L"step set-reg-bytes 64 HKLM\\SOFTWARE\\KeltConform\\A N multi_sz 610062", L""},
        {L"step set-reg-bytes 64 HKLM\\SOFTWARE\\KeltConform\\A N sz \"\"", L""},
        {L"step set-reg-bytes 64 HKLM\\SOFTWARE\\KeltConform\\A N multi_sz 61006", L"byte data"},
        {L"step set-reg-bytes 64 HKLM\\SOFTWARE\\KeltConform\\A N multi_sz \"61 00\"", L"byte data"},
        {L"step set-reg-bytes 64 HKLM\\SOFTWARE\\KeltConform\\A N binary ${ServerPort}", L"byte data"},
        {L"step set-reg-bytes 64 HKLM\\SOFTWARE\\KeltConform\\A N qword 00", L"set-reg-bytes VIEW"},
        {L"step set-reg-bytes 64 HKLM\\SOFTWARE\\KeltConform\\A\\\\B N sz 00", L"empty name"},
        {L"step wait 1\n  reg-bytes 64 HKLM\\X N multi_sz 6100000000", L""},
        {L"step wait 1\n  reg-bytes 64 HKLM\\X N multi_sz 0x61", L"byte data"},
        {L"step wait 1\n  reg-bytes 64 HKLM\\X N multi_sz", L"reg-bytes VIEW"},
        {L"step del-key 64 HKLM\\SOFTWARE\\KeltConform\\A\\", L"empty name"},
        {L"step wait 1\n  reg 64 HKLM\\X N dword 1x", L"dword data"},
        {L"step wait 1\n  reg 64 HKLM\\X N binary abc", L"binary data"},
    };
    for (const Case& c : cases) {
        // The touch of KeltConform\A is there for the set-up steps, which may change nothing that
        // is not touched. The reg checks on HKLM\X need none, since they just read.
        const std::wstring text =
            L"scenario a\ntouch key 64 HKLM\\SOFTWARE\\KeltConform\\A\n" + std::wstring(c.statement) + L"\n";
        Scenario s;
        ScenarioError error;
        const bool parsed = ParseScenario(text, s, error);
        // An empty message marks data that has to be taken, so both outcomes are checked here.
        EXPECT_EQ(parsed, std::wstring(c.message).empty()) << std::wstring(c.statement).size();
        if (!parsed) {
            EXPECT_NE(error.message.find(c.message), std::wstring::npos)
                << std::string(error.message.begin(), error.message.end());
            EXPECT_GE(error.line, 3u);
        }
    }
    Scenario s;
    ScenarioError error;
    // One character over the 255 that Windows allows for the name of a registry key.
    const std::wstring longName = L"scenario a\ntouch key 64 HKLM\\SOFTWARE\\KeltConform\\A\nstep del-key 64 "
                                  L"HKLM\\SOFTWARE\\KeltConform\\A\\" + std::wstring(256, L'k') + L"\n";
    EXPECT_FALSE(ParseScenario(longName, s, error));
    EXPECT_NE(error.message.find(L"longer than 255"), std::wstring::npos);
}

TEST(ParseScenario, LimitsAreErrorsNamingTheLine)
{
    Scenario s;
    ScenarioError error;
    // The words in front make the line eight characters longer than the limit.
    const std::wstring longLine = L"scenario a\nstep wait 1\nno-line " + std::wstring(kScenarioMaxLineLength, L'x') + L"\n";
    EXPECT_FALSE(ParseScenario(longLine, s, error));
    EXPECT_EQ(error.line, 3u);
    EXPECT_NE(error.message.find(std::to_wstring(kScenarioMaxLineLength)), std::wstring::npos);

    std::wstring manySteps = L"scenario a\n";
    for (std::size_t i = 0; i <= kScenarioMaxSteps; ++i)
        manySteps += L"step wait 1\n";
    EXPECT_FALSE(ParseScenario(manySteps, s, error));
    EXPECT_EQ(error.line, kScenarioMaxSteps + 2);

    std::wstring block = L"scenario a\nstep wait 1\nlog\n";
    for (std::size_t i = 0; i <= kScenarioMaxBlockLines; ++i)
        block += L"line\n";
    EXPECT_FALSE(ParseScenario(block + L"end\n", s, error));
    EXPECT_EQ(error.line, 4 + kScenarioMaxBlockLines);

    EXPECT_FALSE(ParseScenario(std::wstring(kScenarioMaxBytes + 1, L'#'), s, error));

    // A small file whose groups would stand for far more than a file may hold.
    std::wstring groups = L"scenario a\ngroup big\n";
    // The group holds 100 checks of about 1000 characters, so one use line of five characters or
    // so stands for about 100000. The limit has to count what the copies hold, not just the size
    // of the file.
    for (int i = 0; i < 100; ++i)
        groups += L"no-line " + std::wstring(1000, L'x') + L"\n";
    groups += L"end-group\n";
    // The last line written so far: scenario, group, 100 checks and end-group make 103. The loop
    // keeps it in step with the text.
    std::size_t line = 103;
    for (std::size_t i = 0; i < kScenarioMaxSteps; ++i) {
        groups += L"step wait 1\nuse big\n";
        line += 2;
    }
    EXPECT_FALSE(ParseScenario(groups, s, error));
    // The refusal has to come before the last line, which shows that the characters are counted
    // while the uses are read and not after the whole file.
    EXPECT_LT(error.line, line);
    EXPECT_NE(error.message.find(L"characters"), std::wstring::npos);

    std::wstring manyGroups = L"scenario a\n";
    for (std::size_t i = 0; i <= kScenarioMaxGroups; ++i)
        manyGroups += L"group g" + std::to_wstring(i) + L"\nend-group\n";
    EXPECT_FALSE(ParseScenario(manyGroups, s, error));
    EXPECT_EQ(error.line, 2 * kScenarioMaxGroups + 2);
}

TEST(SplitScenarioWords, QuotesAndBlanks)
{
    std::vector<std::wstring> words;
    // Blanks and tabs separate words, a quoted pair with nothing inside is an empty word, and a
    // doubled quote inside quotes stands for one quote.
    ASSERT_TRUE(SplitScenarioWords(L"  a \t\"b c\" \"\" \"say \"\"hi\"\"\"", words));
    EXPECT_EQ(words, (std::vector<std::wstring>{L"a", L"b c", L"", L"say \"hi\""}));
    // An open quote is refused, and so is a line of blanks alone: success means at least one word.
    EXPECT_FALSE(SplitScenarioWords(L"a \"b", words));
    EXPECT_FALSE(SplitScenarioWords(L"   ", words));
}

TEST(ExpandScenarioText, KnownNamesOnly)
{
    const std::vector<ScenarioVariable> vars = {{L"Work", L"C:\\kit\\work"}, {L"Empty", L""}};
    struct Case {
        const wchar_t* text;
        bool ok;
        const wchar_t* out;
    };
    // $$ gives one dollar sign and the text is gone through once, so $${Work} comes out as ${Work}
    // and is not expanded again. A dollar sign before something other than a brace or another
    // dollar sign stays as it is. An unknown name or a missing closing brace fails the whole text.
    const Case cases[] = {
        {L"${Work}\\a", true, L"C:\\kit\\work\\a"},
        {L"$${Work} $5 ${Empty}.", true, L"${Work} $5 ."},
        {L"${Nope}", false, L""},
        {L"${Work", false, L""},
        {L"$", true, L"$"},
    };
    for (const Case& c : cases) {
        std::wstring out;
        EXPECT_EQ(ExpandScenarioText(c.text, vars, out), c.ok) << std::wstring(c.text).size();
        // The output is compared on success alone; what it holds after a refusal is left open.
        if (c.ok) {
            EXPECT_EQ(out, c.out);
        }
    }
    std::wstring out;
    // The value fills the limit exactly and the exclamation mark makes it one character too long,
    // so the limit counts the expanded result and not the five characters written.
    const std::vector<ScenarioVariable> big = {{L"X", std::wstring(kScenarioMaxExpanded, L'x')}};
    EXPECT_FALSE(ExpandScenarioText(L"${X}!", big, out));
}

// An installer log in small. A line with the prefix "1: " was written by an action. One such line
// stands between two actions, SQUID is logged twice with different values, and SQUIDX begins with
// the same letters.
const wchar_t* const kLog =
    L"Action start 1:00:00: MsiSetSQUID.\r\n"
    L"1: ### MsiSetSQUID START ###(203) \r\n"
    L"1: PRODUCT_ID \r\n"
    L"Action ended 1:00:00: MsiSetSQUID. Return value 1.\r\n"
    L"1: outside \r\n"
    L"Action start 1:00:01: MsiSetSQUID.Rollback.\r\n"
    L"1: rollback line\r\n"
    L"Property(S): SQUID = first\r\n"
    L"Property(C): SQUID = 8765\r\n"
    L"Property(S): SQUIDX = other\r\n";

TEST(InstallerLog, ActionLinesBlocksAndProperties)
{
    // Prefix, trailing blank and line ending are taken off. "outside" is in this list but in
    // neither block below, as it comes after the end of the first action and before the start of
    // the next.
    EXPECT_EQ(InstallerActionLines(kLog),
              (std::vector<std::wstring>{L"### MsiSetSQUID START ###(203)", L"PRODUCT_ID", L"outside", L"rollback line"}));
    EXPECT_EQ(InstallerActionBlock(kLog, L"MsiSetSQUID"),
              (std::vector<std::wstring>{L"### MsiSetSQUID START ###(203)", L"PRODUCT_ID"}));
    // This action has no end line in the log; the property lines after it lack the prefix and so
    // do not get into its block.
    EXPECT_EQ(InstallerActionBlock(kLog, L"MsiSetSQUID.Rollback"), (std::vector<std::wstring>{L"rollback line"}));
    // The name has to match as a whole: SQUID is just a part of MsiSetSQUID.
    EXPECT_TRUE(InstallerActionBlock(kLog, L"SQUID").empty());
    std::wstring value;
    // The later of the two SQUID lines wins, whether it is marked S or C, and SQUIDX after it is
    // not mistaken for it. SQUI in turn finds nothing.
    ASSERT_TRUE(LastLoggedProperty(kLog, L"SQUID", value));
    EXPECT_EQ(value, L"8765");
    EXPECT_FALSE(LastLoggedProperty(kLog, L"SQUI", value));
    EXPECT_EQ(InstallerActionsStarted(kLog), (std::vector<std::wstring>{L"MsiSetSQUID", L"MsiSetSQUID.Rollback"}));
    // Lines that look like a start but have an empty name, no time, or another word in place of
    // start add no action.
    EXPECT_TRUE(InstallerActionsStarted(L"Action start 1:00:00: .\nAction start x\nAction started 1: A.\n").empty());
}

// Windows Installer runs deferred and rollback actions from its script: their
// lines follow an "Executing op: ActionStart" line, and end where another
// action starts.
TEST(InstallerLog, ActionsRunFromTheScript)
{
    // MsiAddService.Rollback starts twice: the first start has no lines of its own, the second
    // comes when the failed install is rolled back and has one. The name ends at a comma or at the
    // closing bracket, and both forms occur.
    const wchar_t* const log =
        L"Action start 1:00:00: InstallFinalize.\r\n"
        L"MSI (s) (D8:C4) [01:00:00:001]: Executing op: ActionStart(Name=MsiAddService,Description=,)\r\n"
        L"1: ### MsiAddService ### \r\n"
        L"MSI (s) (D8:C4) [01:00:00:002]: Executing op: ActionStart(Name=MsiAddService.Rollback)\r\n"
        L"MSI (s) (D8:C4) [01:00:00:003]: Executing op: ActionStart(Name=KeltFail,,)\r\n"
        L"1: failing \r\n"
        L"Rollback: MsiAddService.Rollback\r\n"
        L"MSI (s) (D8:C4) [01:00:00:004]: Executing op: ActionStart(Name=MsiAddService.Rollback)\r\n"
        L"1: ### MsiRemoveService ### \r\n"
        L"Action ended 1:00:01: InstallFinalize. Return value 3.\r\n"
        L"1: after \r\n";
    // No end line follows this action; the start of MsiAddService.Rollback closes its block.
    EXPECT_EQ(InstallerActionBlock(log, L"MsiAddService"), (std::vector<std::wstring>{L"### MsiAddService ###"}));
    EXPECT_EQ(InstallerActionBlock(log, L"MsiAddService.Rollback"),
              (std::vector<std::wstring>{L"### MsiRemoveService ###"}));
    EXPECT_EQ(InstallerActionBlock(log, L"KeltFail"), (std::vector<std::wstring>{L"failing"}));
    // InstallFinalize is the first to start and the one with an end line, but the actions started
    // from the script take the lines in between, and the last line comes after its end.
    EXPECT_TRUE(InstallerActionBlock(log, L"InstallFinalize").empty());
    // Starts of both forms are listed in the order of the log, and a second start of the same name
    // is listed again.
    EXPECT_EQ(InstallerActionsStarted(log),
              (std::vector<std::wstring>{L"InstallFinalize", L"MsiAddService", L"MsiAddService.Rollback", L"KeltFail",
                                         L"MsiAddService.Rollback"}));
}

TEST(InstallerLog, LinesMatchButForALastErrorSuffix)
{
    struct Case {
        const wchar_t* have;
        const wchar_t* want;
        bool matches;
    };
    // A number in brackets at the end of the logged line may be ignored, but it has to be digits
    // and at least one. It works one way: a suffix in the expected line has to be in the logged
    // line too.
    const Case cases[] = {
        {L"a", L"a", true},       {L"a(203)", L"a", true}, {L"a()", L"a", false},
        {L"a(2x)", L"a", false},  {L"ab", L"a", false},    {L"a", L"a(1)", false},
        {L"(5)", L"", true},      {L"", L"", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LogLineMatches(c.have, c.want), c.matches) << std::wstring(c.have).size();

    const std::vector<std::wstring> have = {L"x", L"a", L"b(1)", L"a", L"c"};
    // The lines have to follow each other directly. {a, c} is not found at index 1, where b(1)
    // comes after a, but at 3; {a, b} is found at 1 because b(1) matches b.
    EXPECT_EQ(FindLogBlock(have, {L"a", L"c"}), 3);
    EXPECT_EQ(FindLogBlock(have, {L"a", L"b"}), 1);
    EXPECT_EQ(FindLogBlock(have, {L"b", L"c"}), -1);
    // The last line matches c, but nothing is left for d; the search must not read past the end.
    EXPECT_EQ(FindLogBlock(have, {L"c", L"d"}), -1);
    // An empty block is found at once, at index 0, so it counts as present.
    EXPECT_EQ(FindLogBlock(have, {}), 0);
}

TEST(InstallerLog, PatternsWithNumbers)
{
    struct Case {
        const wchar_t* line;
        const wchar_t* pattern;
        bool matches;
    };
    // {n} stands for one or more digits, so two blanks with nothing between them do not match. The
    // rest has to match to the end of the line, apart from a bracketed number such as (203). The
    // text "{n}" in a logged line is no number and does not match its own pattern.
    const Case cases[] = {
        {L"### version check success 601 ###", L"### version check success {n} ###", true},
        {L"### version check success  ###", L"### version check success {n} ###", false},
        {L"### RegDeleteValue() ImagePath error 2 2 ###(203)", L"### RegDeleteValue() ImagePath error {n} 2 ###", true},
        {L"### x 12 ###", L"### x {n}", false},
        {L"a{n}", L"a{n}", false},
        {L"", L"", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LogLineLike(c.line, c.pattern), c.matches) << std::wstring(c.line).size();
}

}  // namespace

namespace {

// The UTF-16LE bytes of text, after the byte-order mark when mark is set.
std::string Utf16Bytes(std::wstring_view text, bool mark = true)
{
    // The length 2 is given so that exactly the two bytes of the mark are taken.
    std::string bytes = mark ? std::string("\xFF\xFE", 2) : std::string();
    // Low byte first, two bytes for a unit. A character above 0xFFFF in one wide unit would lose
    // its upper bits, so the texts here stay below that.
    for (const wchar_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>((c >> 8) & 0xFF));
    }
    return bytes;
}

}  // namespace

TEST(InstallerLog, HostLogFormIsUtf16WithCrLfAndTimeAndThread)
{
    const std::wstring good = L"[20270103161400] [002a] Z:\\kelthost.exe\r\n"
                              L"[20270103161400] [002a].\\InstallFunctions(42) install success\r\n";
    EXPECT_EQ(HostLogFormProblem(Utf16Bytes(good)), L"");
    // A file with the mark and nothing else is a valid log with no lines.
    EXPECT_EQ(HostLogFormProblem(Utf16Bytes(L"")), L"");
    struct Case {
        std::string bytes;
        const wchar_t* problem;
    };
    // Swaps the bytes of each pair to get the big-endian form. It is made without a mark, and the
    // case below puts the big-endian mark in front.
    std::string bigEndian = Utf16Bytes(good, false);
    for (std::size_t i = 0; i + 1 < bigEndian.size(); i += 2)
        std::swap(bigEndian[i], bigEndian[i + 1]);
    const Case cases[] = {
        {std::string(), L"byte-order mark"},
        {Utf16Bytes(good, false), L"byte-order mark"},
        {"\xFE\xFF" + bigEndian, L"byte-order mark"},
        {Utf16Bytes(good) + "x", L"odd number"},
        {Utf16Bytes(L"[20270103161400] [002a] a\n"), L"LF alone"},
        {Utf16Bytes(L"[20270103161400] [002a] a\r"), L"CR alone"},
        {Utf16Bytes(L"[20270103161400] [002a] a\rb\r\n"), L"CR alone"},
        {Utf16Bytes(L"[20270103161400] [002a] a"), L"not ended"},
        {Utf16Bytes(L"[2027010316140] [002a] a\r\n"), L"line 1 does not start"},
        {Utf16Bytes(good + L"[20270103161400] [2a] a\r\n"), L"line 3 names its thread \"2a\""},
        {Utf16Bytes(L"install success\r\n"), L"line 1 does not start"},
    };
    for (const Case& c : cases) {
        const std::wstring problem = HostLogFormProblem(c.bytes);
        EXPECT_NE(problem.find(c.problem), std::wstring::npos)
            << c.bytes.size() << ": " << std::string(problem.begin(), problem.end());
    }
}

TEST(InstallerLog, HostLogLinesHaveTheExactFormOfTheirRun)
{
    // What is known about the run that wrote the log, to be compared with its lines. 0x2a has to
    // appear as 002a, in lower case and filled up to four digits. The times earliest and latest
    // are themselves allowed: the header has the one and the last line of body the other.
    HostLogRun run;
    run.threadId = 0x2a;
    run.earliest = L"20270103161400";
    run.latest = L"20270103161402";
    run.programPath = L"Z:\\host\\kelthost.exe";
    run.versionLine = L"Version Information 12.5.1.0 12.5.1.0.";
    run.virtualMemory = 140737488224256;
    const std::wstring head = L"[20270103161400] [002a] Z:\\host\\kelthost.exe\r\n"
                              L"[20270103161400] [002a] Version Information 12.5.1.0 12.5.1.0.\r\n"
                              L"[20270103161400] [002a] physical memory: 8589934592\r\n"
                              L"[20270103161400] [002a] physical memory available: 0\r\n"
                              L"[20270103161400] [002a] virtual memory: 140737488224256\r\n"
                              L"[20270103161400] [002a] virtual memory available: 140737488224256\r\n";
    const std::wstring body = L"[20270103161401] [002a].\\InstallFunctions(42) install success\r\n"
                              L"[20270103161402] [002a].\\installer(7)\r\n";
    EXPECT_EQ(HostLogFormProblem(Utf16Bytes(head + body), run), L"");
    // A thread number above four digits is written in full, here with five. With just the thread
    // set, the run asks for no header, so a single line is a whole log.
    HostLogRun wide;
    wide.threadId = 0x1002a;
    EXPECT_EQ(HostLogFormProblem(Utf16Bytes(L"[20270103161401] [1002a].\\installer(1) a\r\n"), wide), L"");

    // Each line is the good one with one field changed.
    const std::wstring tagged = L"[20270103161401] [002a].\\InstallFunctions(42) install success\r\n";
    struct Case {
        std::wstring lines;  // after the header
        const wchar_t* problem;
    };
    const Case cases[] = {
        {L"[20270103161401] [002A].\\InstallFunctions(42) a\r\n", L"line 7 names its thread \"002A\""},
        {L"[20270103161401] [0000002a].\\InstallFunctions(42) a\r\n", L"names its thread \"0000002a\""},
        {L"[20270103161401] [2a].\\InstallFunctions(42) a\r\n", L"names its thread \"2a\""},
        {L"[20270103161401] [002b].\\InstallFunctions(42) a\r\n", L"names the thread 002b, not the host's"},
        {L"[20271303161401] [002a].\\InstallFunctions(42) a\r\n", L"is no time"},
        {L"[20270103241401] [002a].\\InstallFunctions(42) a\r\n", L"is no time"},
        {L"[20270103161359] [002a].\\InstallFunctions(42) a\r\n", L"has the time 20270103161359"},
        {L"[20270103161403] [002a].\\InstallFunctions(42) a\r\n", L"has the time 20270103161403"},
        {L"[20270103161401] [002a].\\Installer(42) a\r\n", L"source tag other than"},
        {L"[20270103161401] [002a].\\InstallFunctions a\r\n", L"source tag other than"},
        {L"[20270103161401] [002a].\\InstallFunctions(042) a\r\n", L"source tag other than"},
        {L"[20270103161401] [002a]installer(42) a\r\n", L"one blank and its message"},
        {L"[20270103161401] [002a].\\InstallFunctions(42)a\r\n", L"one blank and its message"},
        {L"[20270103161401] [002a].\\InstallFunctions(42) \r\n", L"one blank and its message"},
        {tagged + L"[20270103161401] [002a] a header line\r\n", L"line 8 has no source tag"},
        {tagged + L"\xFEFF" + tagged, L"line 8 holds a second byte-order mark"},
    };
    for (const Case& c : cases) {
        const std::wstring problem = HostLogFormProblem(Utf16Bytes(head + c.lines), run);
        EXPECT_NE(problem.find(c.problem), std::wstring::npos) << std::string(problem.begin(), problem.end());
    }

    // The header as the run gives it, its memory lines by their form.
    const struct {
        std::wstring_view from;
        std::wstring_view to;
        const wchar_t* problem;
    } headers[] = {
        {L"Z:\\host\\kelthost.exe", L"Z:\\host\\kelthost", L"header line 1"},
        {L"12.5.1.0 12.5.1.0.", L"12.5.1.0 12.5.1.0", L"header line 2"},
        {L"12.5.1.0 12.5.1.0.", L"0.1.5.12 0.1.5.12.", L"header line 2"},
        {L"memory: 8589934592", L"memory: 08589934592", L"header line 3"},
        {L"memory: 8589934592", L"memory: 8,589,934,592", L"header line 3"},
        {L"virtual memory: 140737488224256", L"virtual memory: 140737488224257", L"header line 5 gives"},
        {L"physical memory available: 0", L"physical memory free: 0", L"header line 4"},
        {L"available: 140737488224256", L"available: 140737488224257", L"more memory available"},
        {L"[20270103161400] [002a] Version Information 12.5.1.0 12.5.1.0.\r\n", L"", L"has 5 lines, not 6"},
    };
    for (const auto& h : headers) {
        std::wstring changed = head;
        // Replaces the first place where the text occurs. The text has to be in head: if find
        // returned npos, replace would throw.
        changed.replace(changed.find(h.from), h.from.size(), h.to);
        const std::wstring problem = HostLogFormProblem(Utf16Bytes(changed + body), run);
        EXPECT_NE(problem.find(h.problem), std::wstring::npos) << std::string(problem.begin(), problem.end());
    }
    // A run that names its program and version has to have written a header, so the empty log that
    // is fine without a run is refused here.
    EXPECT_NE(HostLogFormProblem(Utf16Bytes(L""), run).find(L"has 0 lines"), std::wstring::npos);
}

// Two host runs on one file: the second appends its own header and lines, with
// no second byte-order mark, each run's lines with its own thread.
TEST(InstallerLog, HostLogOfTwoRunsHoldsEachRunsHeaderAndLines)
{
    // No version line is set, so the header of these runs has five lines and not six, and with the
    // one tagged line a run writes six.
    auto runOn = [](std::uint32_t thread) {
        HostLogRun run;
        run.threadId = thread;
        run.programPath = L"Z:\\host\\kelthost.exe";
        return run;
    };
    auto lines = [](const wchar_t* thread) {
        const std::wstring t = thread;
        return L"[20270103161400] [" + t + L"] Z:\\host\\kelthost.exe\r\n" +
               L"[20270103161400] [" + t + L"] physical memory: 8589934592\r\n" +
               L"[20270103161400] [" + t + L"] physical memory available: 0\r\n" +
               L"[20270103161400] [" + t + L"] virtual memory: 140737488224256\r\n" +
               L"[20270103161400] [" + t + L"] virtual memory available: 0\r\n" +
               L"[20270103161401] [" + t + L"].\\InstallFunctions(42) install success\r\n";
    };
    // The order matters: the first run has to be the one whose lines come first in the file.
    const std::vector<HostLogRun> two{runOn(0x2a), runOn(0x2b)};
    const std::wstring first = lines(L"002a");
    const std::wstring second = lines(L"002b");
    EXPECT_EQ(HostLogFormProblem(Utf16Bytes(first + second), two), L"");
    std::wstring secondHeadless = second;
    // Takes off the first line with its CR LF, so the second run begins in the middle of its
    // header.
    secondHeadless.erase(0, secondHeadless.find(L"\r\n") + 2);
    const struct {
        std::wstring text;
        std::vector<HostLogRun> runs;
        const wchar_t* problem;
    } cases[] = {
        {first + L"\xFEFF" + second, two, L"line 7 holds a second byte-order mark"},
        {first, two, L"holds the lines of 1 host runs, not of 2"},
        {first + lines(L"002a"), {runOn(0x2a)}, L"line 7 has no source tag"},
        {first + lines(L"002a"), two, L"line 7 names the thread 002a"},
        {first + secondHeadless, two, L"host run 2: its header"},
        {first + second + lines(L"002b"), two, L"line 13 has no source tag"},
    };
    for (const auto& c : cases) {
        const std::wstring problem = HostLogFormProblem(Utf16Bytes(c.text), c.runs);
        EXPECT_NE(problem.find(c.problem), std::wstring::npos) << std::string(problem.begin(), problem.end());
    }
}
