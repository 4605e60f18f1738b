/*
 * Runs the installer actions that copy CustomActionData into a setting under the product key, and
 * the one that deletes the settings again. A test puts the data into a session, calls an action
 * with its handle, and compares the logged lines and the registry with what it expects. The table
 * of rows drives the rules that hold for each setting: trimming, type, masking, and whether a
 * stored value is kept. The single tests after it cover number conversion, size limits, missing or
 * blocked keys and a missing session. The actions are expected to return 0 even when nothing was
 * stored, so the outcome has to be read from the log and the registry.
 */
#include "actions/settings/product_settings.h"
#include "common/installer_session.h"
#include "frame/session.h"
#include "common/log_lines.h"
#include "product_key_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kelttest::Describe;
using kelttest::HasLine;
using kelttest::InstallerSession;
using kelttest::LinesMatch;
using kelttest::ProductKeyTest;

using SettingAction = UINT(__stdcall*)(MSIHANDLE);

// One action and the behaviour expected of it. number selects REG_DWORD over REG_SZ, overwrites
// says whether a value already stored gives way, and secret whether the log shows asterisks
// instead of the data.
struct SettingRow {
    SettingAction action;
    // Compared with the START and END lines letter by letter, so it is written out here and not
    // derived from the function. It also becomes the name of the test case.
    const wchar_t* label;
    const wchar_t* valueName;
    bool number;
    bool overwrites;
    bool secret;
};

// The rows come in pairs for one value name: the Set action leaves a stored value alone, the Reset
// action replaces it. A new setting needs both rows.
const SettingRow kSettingRows[] = {
    {MsiSetDefaultPathSetting, L"MsiSetDefaultPathSetting", L"DefaultPath", false, false, false},
    {MsiResetDefaultPathSetting, L"MsiResetDefaultPathSetting", L"DefaultPath", false, true, false},
    {MsiSetImagePathSetting, L"MsiSetImagePathSetting", L"ImagePath", false, false, false},
    {MsiResetImagePathSetting, L"MsiResetImagePathSetting", L"ImagePath", false, true, false},
    {MsiSetJobPathSetting, L"MsiSetJobPathSetting", L"JobPath", false, false, false},
    {MsiResetJobPathSetting, L"MsiResetJobPathSetting", L"JobPath", false, true, false},
    {MsiSetReportPathSetting, L"MsiSetReportPathSetting", L"ReportPath", false, false, false},
    {MsiResetReportPathSetting, L"MsiResetReportPathSetting", L"ReportPath", false, true, false},
    {MsiSetListenerPortSetting, L"MsiSetListenerPortSetting", L"ListenerPort", true, false, false},
    {MsiResetListenerPortSetting, L"MsiResetListenerPortSetting", L"ListenerPort", true, true, false},
    {MsiSetPwdFileSetting, L"MsiSetPwdFileetting", L"PwdFile", false, false, false},
    {MsiResetPwdFileSetting, L"MsiResetPwdFileSetting", L"PwdFile", false, true, false},
    {MsiSetPublicKeySetting, L"MsiSetPublicKeySetting", L"PublicKey", false, false, false},
    {MsiResetPublicKeySetting, L"MsiResetPublicKeySetting", L"PublicKey", false, true, false},
    {MsiSetKeywordSetting, L"MsiSetKeywordSetting", L"Keyword", false, false, true},
    {MsiResetKeywordSetting, L"MsiResetKeywordSetting", L"Keyword", false, true, true},
    {MsiSetImageKeywordSetting, L"MsiSetImageKeywordSetting", L"ImageKeyword", false, false, true},
    {MsiResetImageKeywordSetting, L"MsiResetImageKeywordSetting", L"ImageKeyword", false, true, true},
    {MsiSetMailSetting, L"MsiSetMailSetting", L"MailSettings", false, false, true},
    {MsiResetMailSetting, L"MsiResetMailSetting", L"MailSettings", false, true, true},
};

// The text each row receives, with blanks around it, and what lands in the registry.
constexpr const wchar_t* kTextData = L"  s3cr3t Pa55 word\r\n";
// Only the blanks at the ends go; those between the words stay. The text has to contain the
// fragment that MentionsSecret looks for.
constexpr const wchar_t* kText = L"s3cr3t Pa55 word";
constexpr const wchar_t* kNumberData = L"  8080\r\n";
constexpr DWORD kNumber = 8080;

// Builds the log of a run that finds the key in place. With written false the RegSetValueEx line
// is left out, while the result stays 0, because keeping a stored value counts as success.
std::vector<std::wstring> ExpectedLines(const SettingRow& row, bool written)
{
    // The line for the property shows the data as it was read, blanks included, while the write
    // line shows it trimmed. A secret gives the same eight asterisks in both, so not even its
    // length can be seen.
    const std::wstring shown = row.secret ? L"********" : (row.number ? L"  8080\r\n" : kTextData);
    const std::wstring trimmed = row.secret ? L"********" : (row.number ? L"8080" : kText);
    std::vector<std::wstring> lines = {
        L"### " + std::wstring(row.label) + L" START ###",
        L"### GetInstallerProperty (Name, Value):",
        L"CustomActionData",
        shown,
    };
    if (written)
        lines.push_back(L"### RegSetValueEx() " + std::wstring(row.valueName) + L" value " + trimmed + L" result 0 ###");
    lines.push_back(L"### installer::SetSettingWithCustomActionData result 0###");
    lines.push_back(L"### " + std::wstring(row.label) + L" END ###");
    return lines;
}

bool MentionsSecret(const std::vector<std::wstring>& lines)
{
    // Looks for one fragment only, so it tells something only about data that contains it, as
    // kTextData and the mail text below do.
    for (const std::wstring& line : lines) {
        if (line.find(L"s3cr3t") != std::wstring::npos)
            return true;
    }
    return false;
}

class SettingActionTest : public ProductKeyTest, public testing::WithParamInterface<SettingRow> {
protected:
    void ExpectStoredData(const SettingRow& row)
    {
        const auto stored = Stored(row.valueName);
        // Leaves this helper only; the test that called it goes on with its next check.
        ASSERT_TRUE(stored);
        if (row.number) {
            EXPECT_EQ(stored->type, static_cast<DWORD>(REG_DWORD));
            EXPECT_EQ(stored->Number(), kNumber);
        } else {
            EXPECT_EQ(stored->type, static_cast<DWORD>(REG_SZ));
            EXPECT_EQ(stored->Text(), kText);
            // The terminator is stored too: 16 characters of kText and one more make 34 bytes.
            EXPECT_EQ(stored->data.size(), (wcslen(kText) + 1) * sizeof(wchar_t));
        }
    }
};

TEST_P(SettingActionTest, WritesAMissingValue)
{
    const SettingRow& row = GetParam();
    // With the key in place no RegOpenKey error is logged; ExpectedLines has no entry for one.
    CreateProductKey();
    InstallerSession session;
    session.SetProperty(L"CustomActionData", row.number ? kNumberData : kTextData);
    SetLastError(0);
    EXPECT_EQ(row.action(session.Handle()), 0u);
    EXPECT_TRUE(LinesMatch(session.Lines(), ExpectedLines(row, true)));
    ExpectStoredData(row);
    // Rows that are not secret receive the same text and do show it, so the find counts only
    // together with row.secret.
    EXPECT_FALSE(MentionsSecret(session.Lines()) && row.secret);
}

TEST_P(SettingActionTest, SetKeepsAndResetReplacesAStoredValue)
{
    const SettingRow& row = GetParam();
    CreateProductKey();
    // 21 and "old value" differ from the data passed in, so a kept value cannot be mistaken for a
    // replaced one. Storing them creates the key as well.
    if (row.number)
        StoreNumber(row.valueName, 21);
    else
        StoreText(row.valueName, L"old value");
    InstallerSession session;
    session.SetProperty(L"CustomActionData", row.number ? kNumberData : kTextData);
    SetLastError(0);
    EXPECT_EQ(row.action(session.Handle()), 0u);
    // A value is present here, so a write is expected exactly when the row overwrites.
    EXPECT_TRUE(LinesMatch(session.Lines(), ExpectedLines(row, row.overwrites)));
    if (row.overwrites) {
        ExpectStoredData(row);
    } else {
        const auto stored = Stored(row.valueName);
        ASSERT_TRUE(stored);
        if (row.number)
            EXPECT_EQ(stored->Number(), 21u);
        else
            EXPECT_EQ(stored->Text(), L"old value");
    }
}

INSTANTIATE_TEST_SUITE_P(Actions, SettingActionTest, testing::ValuesIn(kSettingRows),
                         [](const testing::TestParamInfo<SettingRow>& row) {
                             // Test names must be unique and made of letters, digits and
                             // underscores, which the labels have to satisfy.
                             return kelttest::Narrow(row.param.label);
                         });

// The text passed in and the number expected in the registry.
struct PortCase {
    const wchar_t* data;
    DWORD stored;
};

class ListenerPortTest : public ProductKeyTest, public testing::WithParamInterface<PortCase> {};

TEST_P(ListenerPortTest, StoresTheDecimalNumber)
{
    InstallerSession session;
    session.SetProperty(L"CustomActionData", GetParam().data);
    SetLastError(0);
    // The Reset action writes whether or not a value is present, so the result depends on the text
    // alone.
    EXPECT_EQ(MsiResetListenerPortSetting(session.Handle()), 0u);
    const auto stored = Stored(L"ListenerPort");
    ASSERT_TRUE(stored) << Describe(session.Lines());
    EXPECT_EQ(stored->type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(stored->Number(), GetParam().stored);
}

// Digits are read up to the first other character, so "8080abc" gives 8080, and text without
// leading digits gives 0. The number is converted as a signed one: -1 is stored as 0xFFFFFFFF, and
// 99999999999 stops at the largest positive value, 0x7FFFFFFF.
INSTANTIATE_TEST_SUITE_P(Texts, ListenerPortTest,
                         testing::Values(PortCase{L"  8080\r\n", 8080}, PortCase{L"", 0}, PortCase{L"port", 0},
                                         PortCase{L"8080abc", 8080}, PortCase{L"-1", 0xFFFFFFFF},
                                         PortCase{L"99999999999", 0x7FFFFFFF}));

// The log shows the trimmed text, not the number it converts to.
TEST_F(ProductKeyTest, ListenerPortLogsTheText)
{
    InstallerSession session;
    session.SetProperty(L"CustomActionData", L" 8080abc ");
    SetLastError(0);
    MsiResetListenerPortSetting(session.Handle());
    EXPECT_TRUE(HasLine(session.Lines(), L"### RegSetValueEx() ListenerPort value 8080abc result 0 ###"))
        << Describe(session.Lines());
}

// The text passed in and the text expected in the registry, terminator not counted.
struct TextCase {
    const wchar_t* data;
    const wchar_t* stored;
};

class TextSettingTest : public ProductKeyTest, public testing::WithParamInterface<TextCase> {};

TEST_P(TextSettingTest, StoresTheTrimmedText)
{
    InstallerSession session;
    session.SetProperty(L"CustomActionData", GetParam().data);
    SetLastError(0);
    EXPECT_EQ(MsiSetJobPathSetting(session.Handle()), 0u);
    const auto stored = Stored(L"JobPath");
    // Empty data is a value too: it has to be present, with nothing but its terminator, 2 bytes.
    ASSERT_TRUE(stored) << Describe(session.Lines());
    EXPECT_EQ(stored->type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(stored->Text(), GetParam().stored);
    EXPECT_EQ(stored->data.size(), (wcslen(GetParam().stored) + 1) * sizeof(wchar_t));
}

// Nothing but blanks ends up as empty text. Tabs and line ends are trimmed like spaces, the double
// space inside the path stays, and the percent signs must arrive unchanged, which they would not
// if the text were used as a format string.
INSTANTIATE_TEST_SUITE_P(Texts, TextSettingTest,
                         testing::Values(TextCase{L"", L""}, TextCase{L" \t\r\n", L""},
                                         TextCase{L" \t C:\\Backup Jobs\\My  Images \r\n",
                                                  L"C:\\Backup Jobs\\My  Images"},
                                         TextCase{L"100%s %d [x]", L"100%s %d [x]"}));

// A stored value counts as present only when it fits 2048 bytes.
TEST_F(ProductKeyTest, SetReplacesAValueLongerThanTheBuffer)
{
    for (const std::size_t characters : {std::size_t{1023}, std::size_t{1024}}) {
        const std::wstring old(characters, L'o');
        // Replaces what the round before left, so the key needs no clean-up between rounds.
        StoreText(L"ImagePath", old);
        InstallerSession session;
        session.SetProperty(L"CustomActionData", L"D:\\Images");
        SetLastError(0);
        // The Set action keeps a value it considers present, so a new text here means that the old
        // one counted as missing. 1024 characters and the terminator take 2050 bytes, two more
        // than fit.
        EXPECT_EQ(MsiSetImagePathSetting(session.Handle()), 0u);
        const auto stored = Stored(L"ImagePath");
        ASSERT_TRUE(stored);
        // 1023 characters and the terminator are 2048 bytes: still present.
        EXPECT_EQ(stored->Text(), characters == 1023 ? old : L"D:\\Images") << characters;
    }
}

TEST_F(ProductKeyTest, DataThatDoesNotFitIsNotWritten)
{
    InstallerSession session;
    // One character more than the 2047 that the next test stores whole.
    session.SetProperty(L"CustomActionData", std::wstring(2048, L'x'));
    SetLastError(0);
    EXPECT_EQ(MsiResetReportPathSetting(session.Handle()), 0u);
    // The read fails with 234 (more data is available). The setting's own result, 1067, appears
    // only in the log, while the action still returns 0.
    EXPECT_TRUE(LinesMatch(session.Lines(), {
                                                L"### MsiResetReportPathSetting START ###",
                                                L"### GetInstallerProperty (Name, Value):",
                                                L"CustomActionData",
                                                L"### error 234 ###",
                                                L"### get CustomActionData failed ReportPath empty {n} ###",
                                                L"### installer::SetSettingWithCustomActionData result 1067###",
                                                L"### MsiResetReportPathSetting END ###",
                                            }));
    // The failed read ends the work before the key is touched; otherwise the key would have been
    // created.
    EXPECT_FALSE(ProductKeyExists());
}

// The longest data that fits is stored whole; its log line is cut at 511 characters.
TEST_F(ProductKeyTest, LongestDataIsStoredAndItsLineCut)
{
    const std::wstring data(2047, L'p');
    InstallerSession session;
    session.SetProperty(L"CustomActionData", data);
    SetLastError(0);
    EXPECT_EQ(MsiResetPublicKeySetting(session.Handle()), 0u);
    const auto stored = Stored(L"PublicKey");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->Text(), data);
    const std::wstring prefix = L"### RegSetValueEx() PublicKey value ";
    // Without this flag the test would pass if the write line were missing altogether, as the loop
    // would then compare nothing.
    bool found = false;
    for (const std::wstring& line : session.Lines()) {
        if (line.rfind(prefix, 0) == 0) {
            found = true;
            // The prefix has 36 characters, so 475 letters of the data follow in the part
            // compared. Whatever comes after character 511 is not looked at.
            EXPECT_EQ(line.substr(0, 511), prefix + std::wstring(511 - prefix.size(), L'p'));
        }
    }
    EXPECT_TRUE(found) << Describe(session.Lines());
    EXPECT_TRUE(HasLine(session.Lines(), L"### installer::SetSettingWithCustomActionData result 0###"));
}

TEST_F(ProductKeyTest, MissingKeyIsCreated)
{
    InstallerSession session;
    session.SetProperty(L"CustomActionData", L"C:\\Reports");
    SetLastError(0);
    EXPECT_EQ(MsiSetReportPathSetting(session.Handle()), 0u);
    // The failed open is logged with error 2, then the key is created without a line of its own
    // and the write succeeds. The final result is that of the write, not of the open.
    EXPECT_TRUE(LinesMatch(session.Lines(), {
                                                L"### MsiSetReportPathSetting START ###",
                                                L"### GetInstallerProperty (Name, Value):",
                                                L"CustomActionData",
                                                L"C:\\Reports",
                                                L"### RegOpenKey() SOFTWARE\\Halvern\\Halvern Vorlix error 2 {n} ###",
                                                L"### RegSetValueEx() ReportPath value C:\\Reports result 0 ###",
                                                L"### installer::SetSettingWithCustomActionData result 0###",
                                                L"### MsiSetReportPathSetting END ###",
                                            }));
    const auto stored = Stored(L"ReportPath");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->Text(), L"C:\\Reports");
}

// A value of another type is present all the same: Set keeps it, Reset replaces it.
TEST_F(ProductKeyTest, ValueOfAnotherTypeCountsAsPresent)
{
    StoreText(L"ListenerPort", L"eighty");
    {
        // The block ends the first session before the second one is opened, and keeps their log
        // lines apart.
        InstallerSession session;
        session.SetProperty(L"CustomActionData", L"8080");
        MsiSetListenerPortSetting(session.Handle());
        ASSERT_TRUE(Stored(L"ListenerPort"));
        EXPECT_EQ(Stored(L"ListenerPort")->type, static_cast<DWORD>(REG_SZ));
    }
    // Same value, other action: the text stored under a number's name gives way, and the type
    // changes with it.
    InstallerSession session;
    session.SetProperty(L"CustomActionData", L"8080");
    MsiResetListenerPortSetting(session.Handle());
    ASSERT_TRUE(Stored(L"ListenerPort"));
    EXPECT_EQ(Stored(L"ListenerPort")->type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(Stored(L"ListenerPort")->Number(), 8080u);
}

TEST_F(ProductKeyTest, UnknownTypeCodeWritesNothing)
{
    InstallerSession session;
    session.SetProperty(L"CustomActionData", L"data");
    // The function called below takes no session handle, so the session it reads from has to be
    // set first.
    installer::SetCurrentSession(session.Handle());
    SetLastError(0);
    // REG_BINARY is neither of the two types that the settings use. The data is still read and
    // logged, the write line reports 87 (invalid parameter), and the function itself returns 0.
    EXPECT_EQ(installer::SetSettingWithCustomActionData(kelttest::kProductKey, L"DefaultPath", REG_BINARY, 1), 0u);
    EXPECT_TRUE(HasLine(session.Lines(), L"### RegSetValueEx() DefaultPath value data result 87 ###"))
        << Describe(session.Lines());
    EXPECT_TRUE(HasLine(session.Lines(), L"### installer::SetSettingWithCustomActionData result 87###"));
    EXPECT_FALSE(Stored(L"DefaultPath"));
}

// Without a session and without a host window nobody can answer the read: it
// fails, and neither a Reset nor a Set action stores anything (once the property
// name itself was taken for the value and stored, secrets included).
TEST_F(ProductKeyTest, NoSessionAndNoHostWindowStoresNothing)
{
    StoreText(L"Keyword", L"kept-keyword");
    // Checked first because the test proves nothing if this thread has an active window that could
    // answer the read.
    ASSERT_EQ(GetActiveWindow(), nullptr);
    // Clears the session an earlier test in the same process may have set.
    installer::SetCurrentSession(0);
    SetLastError(0);
    // The two calls cover both ways to do damage: a Reset could overwrite the stored keyword, and
    // a Set could fill in the path that is missing.
    EXPECT_EQ(MsiResetKeywordSetting(0), 0u);
    EXPECT_EQ(MsiSetDefaultPathSetting(0), 0u);
    ASSERT_TRUE(Stored(L"Keyword"));
    EXPECT_EQ(Stored(L"Keyword")->Text(), L"kept-keyword");
    EXPECT_FALSE(Stored(L"DefaultPath"));
}

TEST_F(ProductKeyTest, SecretsAreMaskedInBothLines)
{
    const std::wstring mail = L"smtp.example.test;587;backup@example.test;s3cr3t-mail-pass";
    for (const SettingAction action : {MsiResetMailSetting, MsiSetMailSetting}) {
        // The Reset action of the first round stores the value. Left there, it would make the Set
        // action of the second round keep it and log no write line.
        RemoveProductKey();
        InstallerSession session;
        session.SetProperty(L"CustomActionData", L" " + mail + L" ");
        SetLastError(0);
        EXPECT_EQ(action(session.Handle()), 0u);
        EXPECT_FALSE(MentionsSecret(session.Lines())) << Describe(session.Lines());
        // First the line for the property as read, then the line for the write: each needs its own
        // masking. The registry still gets the real text, trimmed.
        EXPECT_TRUE(HasLine(session.Lines(), L"********"));
        EXPECT_TRUE(HasLine(session.Lines(), L"### RegSetValueEx() MailSettings value ******** result 0 ###"));
        ASSERT_TRUE(Stored(L"MailSettings"));
        EXPECT_EQ(Stored(L"MailSettings")->Text(), mail);
    }
    // The name is compared without regard to case, and PublicKey shows that not everything with a
    // key in its name is masked.
    EXPECT_TRUE(installer::IsSecretSetting(L"keyword"));
    EXPECT_FALSE(installer::IsSecretSetting(L"PublicKey"));
}

TEST_F(ProductKeyTest, DeleteSettingsRemovesWhatIsThere)
{
    // Three of the ten settings are present, and LogFile, which is not one of them. A deletion
    // that works logs nothing, so the expected lines name just the seven missing values, each with
    // error 2, and a missing value does not stop the rest.
    StoreText(L"DefaultPath", L"C:\\Backups");
    StoreNumber(L"ListenerPort", 8080);
    StoreText(L"MailSettings", L"mail");
    StoreText(L"LogFile", L"C:\\logs\\product.log");
    InstallerSession session;
    SetLastError(0);
    EXPECT_EQ(MsiDeleteSettings(session.Handle()), 0u);
    EXPECT_TRUE(LinesMatch(session.Lines(), {
                                                L"### MsiCheckAndDeleteSettings START ###",
                                                L"### RegDeleteValue() ImagePath error {n} 2 ###",
                                                L"### RegDeleteValue() JobPath error {n} 2 ###",
                                                L"### RegDeleteValue() ReportPath error {n} 2 ###",
                                                L"### RegDeleteValue() PwdFile error {n} 2 ###",
                                                L"### RegDeleteValue() PublicKey error {n} 2 ###",
                                                L"### RegDeleteValue() Keyword error {n} 2 ###",
                                                L"### RegDeleteValue() ImageKeyword error {n} 2 ###",
                                                L"### MsiCheckAndDeleteSettings END ###",
                                            }));
    for (const wchar_t* name : {L"DefaultPath", L"ListenerPort", L"MailSettings"})
        EXPECT_FALSE(Stored(name)) << kelttest::Narrow(name);
    // The log file switch has its own action to remove this value, so deleting the settings must
    // leave it and the key in place.
    EXPECT_TRUE(Stored(L"LogFile"));
}

TEST_F(ProductKeyTest, DeleteSettingsLeavesAMissingKeyMissing)
{
    InstallerSession session;
    SetLastError(0);
    EXPECT_EQ(MsiDeleteSettings(session.Handle()), 0u);
    // The action stops at the failed open: one line for the key, none for the single values, and
    // no key created on the way.
    EXPECT_TRUE(LinesMatch(session.Lines(), {
                                                L"### MsiCheckAndDeleteSettings START ###",
                                                L"### RegOpenKey() error 2 {n} ###",
                                                L"### MsiCheckAndDeleteSettings END ###",
                                            }));
    EXPECT_FALSE(ProductKeyExists());
}

}  // namespace

namespace {

// With no key the query and the write fail on the missing handle; nothing is written.
TEST_F(ProductKeyTest, KeyThatCanNeitherBeOpenedNorCreated)
{
    // Has to stand before the action runs and last until the final check; its destructor then puts
    // a lasting vendor key back.
    const kelttest::VolatileVendorKey vendor;
    if (!vendor.Replaced())
        GTEST_SKIP() << "the vendor key holds more than the product key";
    InstallerSession session;
    session.SetProperty(L"CustomActionData", L"C:\\Backups");
    SetLastError(0);
    EXPECT_EQ(MsiSetDefaultPathSetting(session.Handle()), 0u);
    // The failures follow from each other: 2 for the missing key, 1021 because a lasting key
    // cannot be created under a volatile one, and 6 (invalid handle) for the write that is tried
    // all the same. The last one becomes the logged result.
    EXPECT_TRUE(LinesMatch(session.Lines(), {
                                                L"### MsiSetDefaultPathSetting START ###",
                                                L"### GetInstallerProperty (Name, Value):",
                                                L"CustomActionData",
                                                L"C:\\Backups",
                                                L"### RegOpenKey() SOFTWARE\\Halvern\\Halvern Vorlix error 2 {n} ###",
                                                L"### RegCreateKey() SOFTWARE\\Halvern\\Halvern Vorlix error 1021 {n} ###",
                                                L"### RegSetValueEx() DefaultPath value C:\\Backups result 6 ###",
                                                L"### installer::SetSettingWithCustomActionData result 6###",
                                                L"### MsiSetDefaultPathSetting END ###",
                                            }));
    EXPECT_FALSE(ProductKeyExists());
}

}  // namespace
