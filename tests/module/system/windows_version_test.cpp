/*
 * Checks the two installer actions that derive a Windows version number from ntdll.dll under
 * %SystemRoot%\System32: one stores it in a property, the other compares it with a minimum and a
 * maximum property. The fixture redirects %SystemRoot% to a folder with a chosen library, the test
 * fills a session and calls the action, and the outcome is read from the session's properties and
 * log lines. Both actions return 0 even when no version is found or the range check fails, so
 * those results show only in the session. %SystemRoot% belongs to the whole process, so tests that
 * change it must not run side by side.
 */
#include "actions/system/windows_version.h"
#include "common/installer_session.h"
#include "common/test_files.h"
#include "common/log_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kelttest::Describe;
using kelttest::InstallerSession;
using kelttest::LinesMatch;

// Points %SystemRoot% of this process at a folder for the length of a test.
class SystemRootTest : public testing::Test {
protected:
    void SetUp() override
    {
        wchar_t original[1024] = {};
        // A failed ASSERT in SetUp keeps the test body from running, so no test redirects the
        // folder without the original value at hand.
        ASSERT_NE(GetEnvironmentVariableW(L"SystemRoot", original, 1024), 0u);
        original_ = original;
    }
    // GoogleTest calls this after a failed body as well, so a redirected folder does not carry
    // over into the next test.
    void TearDown() override { SetEnvironmentVariableW(L"SystemRoot", original_.c_str()); }

    // ASSERT macros need a function that returns void, and a failure leaves only this helper: the
    // test counts as failed, but its body runs on.
    static void UseSystemRoot(const std::wstring& folder)
    {
        ASSERT_TRUE(SetEnvironmentVariableW(L"SystemRoot", folder.c_str()));
    }
    // A folder of bin\system-roots: System32\ntdll.dll with a chosen version resource.
    static void UseFixtureRoot(const wchar_t* name)
    {
        UseSystemRoot(kelttest::EnvironmentPath(L"KELT_BIN") + L"\\system-roots\\" + name);
    }

private:
    std::wstring original_;
};

// One system root and what detection makes of it. In detectionLine, {n} marks a part whose value
// is left open.
struct DetectCase {
    const wchar_t* root;
    const wchar_t* ownVersion;
    const wchar_t* detectionLine;
};

// SystemRootTest already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring a second Test base.
class DetectVersionTest : public SystemRootTest, public testing::WithParamInterface<DetectCase> {};

TEST_P(DetectVersionTest, PublishesOwnVersionNT)
{
    const DetectCase& c = GetParam();
    UseFixtureRoot(c.root);
    InstallerSession session;
    SetLastError(0);
    EXPECT_EQ(MsiDetectWindowVersionAndSetOwnVersionNT(session.Handle()), 0u);
    EXPECT_EQ(session.Property(installer::lpOwnVersionNTPropertyName), c.ownVersion) << Describe(session.Lines());
    EXPECT_TRUE(kelttest::HasLine(session.Lines(), c.detectionLine)) << Describe(session.Lines());
}

// The stored number is major * 100 + minor: 6.1 gives 601, 6.3 gives 603 and 10.0 gives 1000.
// Build and revision show only in the log line, so 10.0.19045 and 10.0.26100 both give 1000. The
// last three roots yield no version, and the property then holds 0 rather than staying unset. The
// (1812) after the first of these errors is the same number as 0x00000714.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, DetectVersionTest,
    testing::Values(DetectCase{L"win61", L"601", L"### detected version 6.1.7601 24059 ###"},
                    DetectCase{L"win63", L"603", L"### detected version 6.3.9600 17031 ###"},
                    DetectCase{L"win10", L"1000", L"### detected version 10.0.19045 3803 ###"},
                    DetectCase{L"win10-26100", L"1000", L"### detected version 10.0.26100 1 ###"},
                    DetectCase{L"no-version", L"0", L"### error GetFileVersionInfoSize() {n} failed 0x00000714 ###(1812)"},
                    DetectCase{L"empty-root", L"0", L"### error VerQueryValue() {n} failed 0x{n} ###"},
                    DetectCase{L"short-root", L"0", L"### error VerQueryValue() {n} failed 0x{n} ###"}));

TEST_F(SystemRootTest, DetectionLogsVersionAndStoreResult)
{
    UseFixtureRoot(L"win10");
    InstallerSession session;
    SetLastError(0);
    ASSERT_EQ(MsiDetectWindowVersionAndSetOwnVersionNT(session.Handle()), 0u);
    // The version is logged twice, first in its four parts and then as the combined number. The
    // code in the closing line is the result of storing the property.
    EXPECT_TRUE(LinesMatch(session.Lines(), {
                                                L"### MsiDetectWindowVersionAndSetOwnVersionNT START ###",
                                                L"### detected version 10.0.19045 3803 ###",
                                                L"### detected version 1000 ###",
                                                L"### MsiDetectWindowVersionAndSetOwnVersionNT {n} 0x00000000 ###",
                                            }));
}

TEST_F(SystemRootTest, MissingLibraryGivesZero)
{
    const kelttest::TempDirectory emptyRoot;
    // System32 has to exist so that only the library is absent. Without the folder the system
    // could report error 3, path not found, instead of the expected 2, file not found.
    ASSERT_TRUE(CreateDirectoryW(emptyRoot.File(L"System32").c_str(), nullptr));
    UseSystemRoot(emptyRoot.Path());
    InstallerSession session;
    SetLastError(0);
    ASSERT_EQ(MsiDetectWindowVersionAndSetOwnVersionNT(session.Handle()), 0u);
    EXPECT_EQ(session.Property(installer::lpOwnVersionNTPropertyName), L"0");
    // The closing line pairs result 0x00000000 with (2): storing the 0 succeeded, while the last
    // error still holds the failed file lookup.
    EXPECT_TRUE(LinesMatch(session.Lines(), {
                                                L"### MsiDetectWindowVersionAndSetOwnVersionNT START ###",
                                                L"### error GetFileVersionInfoSize() {n} failed 0x00000002 ###(2)",
                                                L"### MsiDetectWindowVersionAndSetOwnVersionNT {n} 0x00000000 ###(2)",
                                            }));
}

// A system folder longer than the work buffer is not taken in part, and its error
// line names the cut even where the platform leaves the last error alone.
TEST_F(SystemRootTest, SystemRootLongerThanTheBufferIsUndetermined)
{
    // The folder alone has 3 + 1100 = 1103 characters, before System32 and the library name are
    // added. The expected code 0x7a is 122, ERROR_INSUFFICIENT_BUFFER.
    UseSystemRoot(L"C:\\" + std::wstring(1100, L'r'));
    InstallerSession session;
    SetLastError(0);
    ASSERT_EQ(MsiDetectWindowVersionAndSetOwnVersionNT(session.Handle()), 0u);
    EXPECT_EQ(session.Property(installer::lpOwnVersionNTPropertyName), L"0");
    EXPECT_TRUE(kelttest::HasLine(session.Lines(), L"### error ExpandEnvironmentStrings() {n} failed 0x0000007a ###"))
        << Describe(session.Lines());
}

// Handle 0 is no session, so the number has nowhere to go. Unlike a failed detection, which still
// returns 0, a failed store hands its error code to the caller. The real system folder is used
// here, as the detected value does not matter.
TEST(DetectVersion, StoreFailureIsTheResult)
{
    SetLastError(0);
    EXPECT_EQ(MsiDetectWindowVersionAndSetOwnVersionNT(0), static_cast<UINT>(ERROR_INVALID_HANDLE));
}

struct CheckCase {
    const wchar_t* root;
    // The bounds are text, as the properties hold them, so that empty and non-numeric values can
    // be tried too.
    const wchar_t* minimum;
    const wchar_t* maximum;
    const wchar_t* invalidVersion;  // kUntouched when the property keeps its value
    const wchar_t* checkLine;       // nullptr when no comparison is made
    bool passes;
};

// Written to the property before the call, so that a check that stores nothing can be told from
// one that stores an empty value.
constexpr const wchar_t* kUntouched = L"untouched";

class CheckVersionTest : public SystemRootTest, public testing::WithParamInterface<CheckCase> {};

TEST_P(CheckVersionTest, StoresVersionOutsideTheRange)
{
    const CheckCase& c = GetParam();
    UseFixtureRoot(c.root);
    InstallerSession session;
    session.SetProperty(installer::lpSupportedVersionNTMinPropertyName, c.minimum);
    session.SetProperty(installer::lpSupportedVersionNTMaxPropertyName, c.maximum);
    session.SetProperty(installer::lpInvalidProductVersionPropertyName, kUntouched);
    SetLastError(0);
    // A version outside the range is no error of the action: it returns 0 and reports the rejected
    // version through the property.
    EXPECT_EQ(MsiCheckSupportedVersion(session.Handle()), 0u);
    const std::vector<std::wstring> lines = session.Lines();
    EXPECT_EQ(session.Property(installer::lpInvalidProductVersionPropertyName), c.invalidVersion) << Describe(lines);
    if (c.checkLine != nullptr) {
        EXPECT_TRUE(kelttest::HasLine(lines, c.checkLine)) << Describe(lines);
    }
    // The success line needs a comparison that was made and passed. For the root without a
    // version, checkLine is null and passes is true, so neither the success line nor the failure
    // line may appear.
    EXPECT_EQ(kelttest::HasLine(lines, L"### version check success {n} ###"), c.checkLine != nullptr && c.passes);
    EXPECT_EQ(kelttest::HasLine(lines, L"### error version check failed {n} ###"), !c.passes);
    // The log frame carries the name MsiBuildVersionNT, not the name of the function called.
    EXPECT_TRUE(kelttest::LineMatches(lines.back(), L"### MsiBuildVersionNT END ###")) << Describe(lines);
}

// Both bounds are inclusive: 601 passes a minimum of 601 and 603 passes a maximum of 603. Bounds
// are read as leading numbers, so " 601xyz" counts as 601, while "abc" and an empty text count as
// 0 and as a maximum reject 1000. A minimum of -1 rejects 1000 although the logged line reads as
// true, which matches an unsigned comparison, where -1 becomes 4294967295.
INSTANTIATE_TEST_SUITE_P(
    Ranges, CheckVersionTest,
    testing::Values(
        CheckCase{L"win10", L"601", L"1000", kUntouched, L"### check version 1000 >= 601 and 1000 <= 1000 ###", true},
        CheckCase{L"win10", L"601", L"603", L"1000", L"### check version 1000 >= 601 and 1000 <= 603 ###", false},
        CheckCase{L"win61", L"601", L"603", kUntouched, L"### check version 601 >= 601 and 601 <= 603 ###", true},
        CheckCase{L"win63", L"601", L"603", kUntouched, L"### check version 603 >= 601 and 603 <= 603 ###", true},
        CheckCase{L"win10-26100", L"1000", L"1000", kUntouched, L"### check version 1000 >= 1000 and 1000 <= 1000 ###",
                  true},
        CheckCase{L"win10", L"601", L"", L"1000", L"### check version 1000 >= 601 and 1000 <= 0 ###", false},
        CheckCase{L"win10", L"-1", L"1000", L"1000", L"### check version 1000 >= -1 and 1000 <= 1000 ###", false},
        CheckCase{L"win10", L" 601xyz", L"abc", L"1000", L"### check version 1000 >= 601 and 1000 <= 0 ###", false},
        // A version that cannot be determined passes.
        CheckCase{L"no-version", L"601", L"603", kUntouched, nullptr, true}));

TEST_F(SystemRootTest, CheckLogsTrailAndStoreLine)
{
    UseFixtureRoot(L"win10");
    InstallerSession session;
    session.SetProperty(installer::lpSupportedVersionNTMinPropertyName, L"601");
    session.SetProperty(installer::lpSupportedVersionNTMaxPropertyName, L"603");
    SetLastError(0);
    ASSERT_EQ(MsiCheckSupportedVersion(session.Handle()), 0u);
    // Both bounds are read before the version is detected. The line "set InvalidProductVersion
    // failed" is also written when the store worked; its code tells the outcome, and 0x00000000 is
    // success.
    EXPECT_TRUE(LinesMatch(session.Lines(), {
                                                L"### MsiBuildVersionNT START ###",
                                                L"### GetInstallerProperty (Name, Value):",
                                                L"SupportedVersionNTMin",
                                                L"601",
                                                L"### GetInstallerProperty (Name, Value):",
                                                L"SupportedVersionNTMax",
                                                L"603",
                                                L"### detected version 10.0.19045 3803 ###",
                                                L"### check version 1000 >= 601 and 1000 <= 603 ###",
                                                L"### error version check failed {n} ###",
                                                L"### set InvalidProductVersion failed {n} 0x00000000 ###",
                                                L"### MsiBuildVersionNT END ###",
                                            }));
}

// A bound that does not fit the 1024-character buffer cannot be read: the check fails with 0.
TEST_F(SystemRootTest, UnreadableBoundStoresZero)
{
    UseFixtureRoot(L"win10");
    // Each name serves twice, as the property to spoil and as the middle part of the expected
    // error line, which has the form lp...PropertyName.
    for (const wchar_t* bound : {L"SupportedVersionNTMin", L"SupportedVersionNTMax"}) {
        // A new session for each pass keeps the property and the lines of the first pass out of
        // the second.
        InstallerSession session;
        session.SetProperty(installer::lpSupportedVersionNTMinPropertyName, L"601");
        session.SetProperty(installer::lpSupportedVersionNTMaxPropertyName, L"1000");
        // Replaces one of the two good bounds set just above, so the order of these calls matters.
        session.SetProperty(bound, std::wstring(1024, L'6'));
        SetLastError(0);
        ASSERT_EQ(MsiCheckSupportedVersion(session.Handle()), 0u);
        const std::vector<std::wstring> lines = session.Lines();
        // The read fails before any version is detected, so the stored value is 0 and not 1000.
        EXPECT_EQ(session.Property(installer::lpInvalidProductVersionPropertyName), L"0") << Describe(lines);
        EXPECT_TRUE(kelttest::HasLine(lines, L"### error 234 ###")) << Describe(lines);
        EXPECT_TRUE(kelttest::HasLine(lines, std::wstring(L"### error get lp") + bound + L"PropertyName failed {n} ###"))
            << Describe(lines);
        EXPECT_FALSE(kelttest::HasLine(lines, L"### detected version {n}.{n}.{n} {n} ###")) << Describe(lines);
        // Both iterators must come from the same vector, which is why the lines are held in a
        // local and not fetched twice.
        EXPECT_TRUE(LinesMatch({lines.end() - 2, lines.end()}, {
                                                                   L"### set InvalidProductVersion failed {n} 0x00000000 ###",
                                                                   L"### MsiBuildVersionNT END ###",
                                                               }));
    }
}

}  // namespace
