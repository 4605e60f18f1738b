/*
 * Runs the uninstall of an INF's DefaultUninstall section through the custom action, the exported
 * function and the inner routine, and checks result, log and leftovers. UninstallScene sets up a
 * registry marker, a filter entry and a binary, whose removal or survival shows which steps ran.
 * The custom action logs to the session it is given, the inner routine to the current session, and
 * the exported function to the host log when the current session is 0.
 */
#include "actions/driver/uninstall_section.h"
#include "cleanup_scene.h"
#include "common/installer_session.h"
#include "frame/session.h"
#include "common/log_file_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;
using kelttest::CleanupScene;
using kelttest::Describe;
using kelttest::FileExists;
using kelttest::ExecutableLogPath;
using kelttest::LogFileMessages;
using kelttest::InstallerSession;

// The standard scene: keltflt in the class list, its binary, and the marker value
// that the INF's DefaultUninstall section deletes.
struct UninstallScene : CleanupScene {
    UninstallScene()
    {
        // The s suffix keeps the embedded nulls; a plain literal would end at the first one.
        // partmgr stands next to keltflt to show that the cleanup takes out one entry and leaves
        // the other.
        SetList(L"Class", L"UpperFilters", L"partmgr\0keltflt\0\0"s);
        SetList(L"Marker", L"Installed", L"yes\0\0"s);
        PlaceBinary();
        inf = WriteInf(L"keltflt.inf", StandardInfText());
    }
    void ExpectUninstalled()
    {
        // The marker shows that the INF section ran, while the filter list and the binary show
        // that the cleanup did. List gives "<missing>" for a value that is gone.
        EXPECT_EQ(List(L"Marker", L"Installed"), L"<missing>");
        EXPECT_EQ(List(L"Class", L"UpperFilters"), L"partmgr\0\0"s);
        EXPECT_FALSE(FileExists(BinaryPath()));
    }
    std::wstring inf;
};

TEST(MsiUninstallHinfSection, RunsTheSectionAndTheCleanup)
{
    UninstallScene scene;
    InstallerSession session;
    session.SetProperty(L"CustomActionData", L"<" + scene.inf + L"><*KELTFLT>");
    SetLastError(0);

    EXPECT_EQ(MsiUninstallHinfSection(session.Handle()), 0u);

    const std::vector<std::wstring> expected = {
        L"### MsiUninstallHinfSection ###",
        L"MsiGetProperty( CustomActionData ) inf file: " + scene.inf,
        L"MsiGetProperty( CustomActionData ) hardware id: *KELTFLT",
        L"uninstall success",
        L"### MsiUninstallHinfSection 0 ###",
    };
    EXPECT_EQ(session.Lines(), expected) << Describe(session.Lines());
    scene.ExpectUninstalled();
}

// SetupAPI gives no result: a path that names no INF still counts as done, and
// the log says that nothing was uninstalled and why.
TEST(MsiUninstallHinfSection, SucceedsForAMissingInfAndSaysSo)
{
    kelttest::TempDirectory folder;
    // The folder exists and the file does not, so the open fails with error 2, file not found, and
    // not with 3, path not found.
    const std::wstring inf = folder.File(L"missing.inf");
    InstallerSession session;
    session.SetProperty(L"CustomActionData", L"<" + inf + L"><*KELTFLT>");
    SetLastError(0);

    EXPECT_EQ(MsiUninstallHinfSection(session.Handle()), 0u);

    // SetupAPI leaves its last error set; the lines after it carry it.
    const std::vector<std::wstring> expected = {
        L"### MsiUninstallHinfSection ###",
        L"MsiGetProperty( CustomActionData ) inf file: " + inf,
        L"MsiGetProperty( CustomActionData ) hardware id: *KELTFLT",
        L"inf file could not be read, nothing uninstalled: " + inf + L" (error 2)",
        L"uninstall success",
        L"### MsiUninstallHinfSection 0 ###",
    };
    const std::vector<std::wstring> lines = session.Lines();
    ASSERT_EQ(lines.size(), expected.size()) << Describe(lines);
    // Compares each line up to the length of the expected text, so a last error added at the end
    // is ignored. The size check above keeps the index within both lists.
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].substr(0, expected[i].size()), expected[i]) << Describe(lines);
}

TEST(MsiUninstallHinfSection, FailsWithoutItsData)
{
    InstallerSession session;
    session.SetProperty(L"CustomActionData", L"no brackets");
    SetLastError(0);

    // The data is split before its fields are logged, so neither the INF path nor the hardware ID
    // appears between the header and the failure.
    EXPECT_EQ(MsiUninstallHinfSection(session.Handle()), 1603u);
    const std::vector<std::wstring> expected = {
        L"### MsiUninstallHinfSection ###",
        L"uninstall failed",
        L"### MsiUninstallHinfSection 1603 ###",
    };
    EXPECT_EQ(session.Lines(), expected) << Describe(session.Lines());
}

TEST(RunDefaultUninstallSection, RefusesANullPath)
{
    InstallerSession session;
    // The routine gets a path and no session, so its line reaches this log only through the
    // current session.
    installer::SetCurrentSession(session.Handle());
    SetLastError(0);

    EXPECT_EQ(installer::RunDefaultUninstallSection(nullptr), 2u);
    EXPECT_EQ(session.Lines(), std::vector<std::wstring>{L"invalid inf-file"}) << Describe(session.Lines());
}

// A path that does not fit "DefaultUninstall 128 <path>" in 520 characters
// cannot be uninstalled: SetupAPI is not called (the marker stays), the cleanup
// does not run either (the filter and the binary stay), and the routine fails.
TEST(RunDefaultUninstallSection, FailsForAPathTooLongForItsCommandLine)
{
    UninstallScene scene;
    std::wstring longPath = scene.Root();
    // Each "\." names the same folder again, so the path grows by two characters and still leads
    // to the real INF; it is refused for its length alone. The loop ends at 560 or 561 characters
    // and the file name adds 12. With the 21 characters of "DefaultUninstall 128 " that makes at
    // least 593, over the 520.
    while (longPath.size() < 560)
        longPath += L"\\.";
    longPath += L"\\keltflt.inf";
    InstallerSession session;
    installer::SetCurrentSession(session.Handle());
    SetLastError(0);

    EXPECT_EQ(installer::RunDefaultUninstallSection(longPath.c_str()), 2u);

    EXPECT_EQ(session.Lines(), std::vector<std::wstring>{L"inf file path too long for DefaultUninstall"})
        << Describe(session.Lines());
    EXPECT_EQ(scene.List(L"Marker", L"Installed"), L"yes\0\0"s);
    EXPECT_EQ(scene.List(L"Class", L"UpperFilters"), L"partmgr\0keltflt\0\0"s);
    EXPECT_TRUE(FileExists(scene.BinaryPath()));
}

TEST(UninstallHinfSectionFunc, LogsToTheHostLogAndNeedsBothArguments)
{
    UninstallScene scene;
    installer::SetCurrentSession(0);
    // The host log keeps messages from earlier runs, so their number is taken first and only those
    // added after it are compared.
    const std::size_t before = LogFileMessages(ExecutableLogPath(), L".\\InstallFunctions").size();

    // The call without a hardware ID has to come first: the marker must still be there after it,
    // and the successful call deletes the marker.
    EXPECT_EQ(UninstallHinfSectionFunc(scene.inf.c_str(), nullptr), 1603u);
    EXPECT_EQ(scene.List(L"Marker", L"Installed"), L"yes\0\0"s);
    EXPECT_EQ(UninstallHinfSectionFunc(scene.inf.c_str(), L"*KELTFLT"), 0u);
    scene.ExpectUninstalled();

    const std::vector<std::wstring> all = LogFileMessages(ExecutableLogPath(), L".\\InstallFunctions");
    const std::vector<std::wstring> lines(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    const std::vector<std::wstring> expected = {
        L"### UninstallHinfSectionFunc ###",
        L"inf file: " + scene.inf,
        L"hardware id: -",
        L"uninstall failed",
        L"### UninstallHinfSectionFunc 1603 ###",
        L"### UninstallHinfSectionFunc ###",
        L"inf file: " + scene.inf,
        L"hardware id: *KELTFLT",
        L"uninstall success",
        L"### UninstallHinfSectionFunc 0 ###",
    };
    EXPECT_EQ(lines, expected) << Describe(lines);
}

TEST(UninstallHinfSectionFunc, SaysSoInTheHostLogWhenTheInfIsMissing)
{
    kelttest::TempDirectory folder;
    const std::wstring inf = folder.File(L"missing.inf");
    installer::SetCurrentSession(0);
    const std::size_t before = LogFileMessages(ExecutableLogPath(), L".\\InstallFunctions").size();

    EXPECT_EQ(UninstallHinfSectionFunc(inf.c_str(), L"*KELTFLT"), 0u);

    const std::vector<std::wstring> all = LogFileMessages(ExecutableLogPath(), L".\\InstallFunctions");
    const std::vector<std::wstring> lines(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    const std::vector<std::wstring> expected = {
        L"### UninstallHinfSectionFunc ###",
        L"inf file: " + inf,
        L"hardware id: *KELTFLT",
        L"inf file could not be read, nothing uninstalled: " + inf + L" (error 2)",
        L"uninstall success",
        L"### UninstallHinfSectionFunc 0 ###",
    };
    // Unlike the session's lines in the test for the custom action, these are compared in full:
    // "(error 2)" is part of the message itself.
    EXPECT_EQ(lines, expected) << Describe(lines);
}

}  // namespace
