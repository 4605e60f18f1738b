/*
 * Tests the journal's text form and the rule on which items in it may be acted on. JournalText
 * turns the items of Sample() into text, and ParseJournal must give the same items back, or refuse
 * a cut or altered text and leave the output empty. IsOwnJournalItem is tried separately, item by
 * item, against fixed root folders and one product code. Sample() builds its list afresh on each
 * call, so the tests share no state, but the first test reads its items by position.
 */
#include "core/conform_journal.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace {

using namespace keltinst::core;

// Builds an item with the fields that most kinds need. What name means follows the kind: a value's
// name for Value, a file name for CachedFile, a port for Url; the other kinds leave it empty.
JournalItem Item(JournalItem::Kind kind, const std::wstring& path, const std::wstring& name = L"")
{
    JournalItem item;
    item.kind = kind;
    item.path = path;
    item.name = name;
    // The registry kinds carry the view they were seen in; the parser takes this field from a
    // fixed set and refuses a view such as 16.
    if (kind == JournalItem::Kind::Key || kind == JournalItem::Kind::Value || kind == JournalItem::Kind::EmptyKey)
        item.view = L"64";
    return item;
}

// One item of every kind, a key with a subtree among them.
std::vector<JournalItem> Sample()
{
    // The order matters: ReadsBackWhatItWrote expects the present key at index 2, the absent key
    // at 3, the value at 4 and the folder at 5. New items belong at the end.
    std::vector<JournalItem> items;
    items.push_back(Item(JournalItem::Kind::Product, L"{12345678-9ABC-DEF0-1234-56789ABCDEF0}"));
    items.push_back(Item(JournalItem::Kind::CachedFile, L"installer", L"d41d8cd98f0b24e9800998ecf8427e"));
    JournalItem key = Item(JournalItem::Kind::Key, L"HKLM\\SOFTWARE\\Halvern\\Halvern Vorlix");
    key.present = true;
    // The entry with an empty relative path is the key itself, and a present key must have one.
    // Its second value has an empty name, which has to survive as a value of its own.
    key.keys.push_back({L"", {{L"DefaultPath", 1, {'C', 0, ':', 0, 0, 0}}, {L"", 4, {1, 0, 0, 0}}}});
    key.keys.push_back({L"Engines", {}});
    // A tab also separates the journal's fields, so a name holding one shows that names are
    // encoded; the 300 bytes try a long value.
    key.keys.push_back({L"Engines\\Image", {{L"Tab\there", 3, std::vector<std::uint8_t>(300, 0xAB)}}});
    items.push_back(key);
    JournalItem absentKey = Item(JournalItem::Kind::Key, L"HKLM\\SOFTWARE\\KeltConform\\Host");
    // made goes with an item that was absent before; the parser refuses a made level above 0 for
    // one marked present.
    absentKey.made = 1;
    items.push_back(absentKey);
    JournalItem value = Item(JournalItem::Kind::Value,
                             L"HKLM\\SYSTEM\\CurrentControlSet\\Services\\LanmanServer\\Parameters", L"IRPStackSize");
    value.present = true;
    value.value = {L"IRPStackSize", 4, {15, 0, 0, 0}};
    items.push_back(value);
    JournalItem folder = Item(JournalItem::Kind::Folder, L"C:\\Program Files\\KeltSquid \u00e9\u4e2d");
    folder.made = 2;
    items.push_back(folder);
    items.push_back(Item(JournalItem::Kind::Service, L"keltpkgsvc"));
    items.push_back(Item(JournalItem::Kind::Device, L"ROOT\\KELTCFLT"));
    items.push_back(Item(JournalItem::Kind::Url, L"http://127.0.0.1", L"49152"));
    JournalItem container = Item(JournalItem::Kind::EmptyKey, kEngineContainerKeys[1]);
    container.view = L"64";
    items.push_back(container);
    items.push_back(Item(JournalItem::Kind::EmptyFolder, L"C:\\windows\\Installer"));
    return items;
}

TEST(ConformJournal, ReadsBackWhatItWrote)
{
    const std::string text = JournalText(Sample());
    std::vector<JournalItem> read;
    std::size_t line = 0;
    std::wstring error;
    ASSERT_TRUE(ParseJournal(text, read, line, error)) << line << ": " << std::string(error.begin(), error.end());
    ASSERT_EQ(read.size(), Sample().size());
    // Writing the items again and comparing the texts also covers the fields that are not checked
    // one by one below.
    EXPECT_EQ(JournalText(read), text);
    const JournalItem& key = read[2];
    ASSERT_EQ(key.keys.size(), 3u);
    EXPECT_EQ(key.keys[2].relative, L"Engines\\Image");
    EXPECT_EQ(key.keys[2].values[0].name, L"Tab\there");
    EXPECT_EQ(key.keys[2].values[0].bytes, std::vector<std::uint8_t>(300, 0xAB));
    EXPECT_EQ(key.keys[0].values[1].name, L"");
    EXPECT_EQ(read[3].made, 1u);
    EXPECT_FALSE(read[3].present);
    EXPECT_EQ(read[5].path, L"C:\\Program Files\\KeltSquid \u00e9\u4e2d");
    EXPECT_EQ(read[4].value.type, 4u);
}

// A journal cut anywhere, even at a line's end, is refused whole.
TEST(ConformJournal, RefusesEveryCutOfIt)
{
    const std::string text = JournalText(Sample());
    // The longest cut lacks just the last character, so even a missing final line end is refused.
    // Length 0 tries the empty text.
    for (std::size_t length = 0; length < text.size(); ++length) {
        std::vector<JournalItem> read;
        std::size_t line = 0;
        std::wstring error;
        EXPECT_FALSE(ParseJournal(text.substr(0, length), read, line, error)) << "cut at " << length;
        // Nothing read before the cut may reach the caller, who could otherwise act on half a
        // journal.
        EXPECT_TRUE(read.empty());
    }
}

TEST(ConformJournal, RefusesWhatIsNotWhole)
{
    const std::string whole = JournalText(Sample());
    // The last "end" line carries the line count and one more field; body is what stands before
    // it, with its own last line end.
    const std::size_t end = whole.rfind("end\t");
    const std::string body = whole.substr(0, end);
    struct Case {
        const char* what;
        std::string text;
    };
    std::string changed = whole;
    // Picks b where the byte is already a, so the text differs whatever stands in the middle.
    changed[end / 2] = changed[end / 2] == 'a' ? 'b' : 'a';
    // The count case writes one less than the number of lines in body and keeps the last field of
    // the true end line, so the count is the part that is wrong. In the short texts a name is
    // written as four hex digits a character: 0041 is A, and 004 is too short.
    const std::vector<Case> cases = {
        {"a byte changed", changed},
        {"no end line", body},
        {"lines after the end", whole + "service\t006b\n"},
        {"the count one short", body + "end\t" + std::to_string(std::count(body.begin(), body.end(), '\n') - 1) +
                                    whole.substr(whole.rfind('\t'))},
        {"another header", "keltconform journal 1\n" + whole.substr(whole.find('\n') + 1)},
        {"a value of no key", std::string("keltconform journal 2\nkeyvalue\t\t1\t00\n")},
        {"a present key without itself", std::string("keltconform journal 2\nkey\t64\t0041\tpresent\t0\nservice\t0041\n")},
        {"a made level for what was there", std::string("keltconform journal 2\nfolder\t0041\tpresent\t1\n")},
        {"an odd hex", std::string("keltconform journal 2\nservice\t004\n")},
        {"an unknown view", std::string("keltconform journal 2\nkey\t16\t0041\tabsent\t0\n")},
    };
    for (const Case& c : cases) {
        std::vector<JournalItem> read;
        std::size_t line = 0;
        std::wstring error;
        EXPECT_FALSE(ParseJournal(c.text, read, line, error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_TRUE(read.empty()) << c.what;
    }
}

// Tries the gate between a journal's text and the system: an item passes if its path or name is
// one the kit makes itself.
TEST(ConformJournal, NamesOnlyWhatIsTheKits)
{
    const JournalRoots roots{L"C:\\Program Files", L"C:\\windows", L"C:\\windows\\system32"};
    // The one product code the kit knows here. The same code in lower case passes; one that
    // differs in its first group does not.
    const std::vector<std::wstring> codes = {L"{12345678-9ABC-DEF0-1234-56789ABCDEF0}"};
    struct Case {
        JournalItem item;
        bool own;
    };
    // Near misses stand beside what passes. Letter case is ignored, but a path with .., a device
    // prefix or a stream is refused although it names KeltSquid. KeltConformX shows that whole
    // path parts are compared, not prefixes. Under the components key a name of 32 hex digits
    // passes and one of 31 does not, and port 70000 is beyond 65535.
    const std::vector<Case> cases = {
        {Item(JournalItem::Kind::Folder, L"C:\\Program Files\\KeltSquid"), true},
        {Item(JournalItem::Kind::Folder, L"c:\\windows\\SYSTEM32\\drivers\\keltcflt.sys"), true},
        {Item(JournalItem::Kind::Folder, L"C:\\windows\\KeltConform\\a"), true},
        {Item(JournalItem::Kind::Folder, L"C:\\Program Files\\KeltSquid\\..\\..\\Windows"), false},
        {Item(JournalItem::Kind::Folder, L"C:\\Program Files\\Common Files"), false},
        {Item(JournalItem::Kind::Folder, L"C:\\windows\\system32\\drivers\\etc"), false},
        {Item(JournalItem::Kind::Folder, L"D:\\KeltSquid"), false},
        {Item(JournalItem::Kind::Folder, L"\\\\?\\C:\\Program Files\\KeltSquid"), false},
        {Item(JournalItem::Kind::Folder, L"C:\\Program Files\\KeltSquid:stream"), false},
        {Item(JournalItem::Kind::Key, L"HKLM\\SOFTWARE\\KeltConform\\Host"), true},
        {Item(JournalItem::Kind::Key, L"HKLM\\SOFTWARE\\Microsoft"), false},
        {Item(JournalItem::Kind::Key, L"HKLM\\SOFTWARE\\KeltConformX"), false},
        {Item(JournalItem::Kind::Value, L"HKLM\\SYSTEM\\CurrentControlSet\\Services\\LanmanServer\\Parameters",
              L"IRPStackSize"),
         true},
        {Item(JournalItem::Kind::Value, L"HKLM\\SYSTEM\\CurrentControlSet\\Services\\LanmanServer\\Parameters",
              L"Other"),
         false},
        {Item(JournalItem::Kind::Service, L"keltpkgsvc"), true},
        {Item(JournalItem::Kind::Service, L"Spooler"), false},
        {Item(JournalItem::Kind::Device, L"ROOT\\KELTCFLT"), true},
        {Item(JournalItem::Kind::Device, L"PCI\\VEN_8086"), false},
        {Item(JournalItem::Kind::Product, L"{12345678-9abc-def0-1234-56789abcdef0}"), true},
        {Item(JournalItem::Kind::Product, L"{00000000-9ABC-DEF0-1234-56789ABCDEF0}"), false},
        {Item(JournalItem::Kind::CachedFile, L"installer", L"0123abc"), true},
        {Item(JournalItem::Kind::CachedFile, L"C:\\Users", L"0123abc"), false},
        {Item(JournalItem::Kind::CachedFile, L"temp", L"*"), false},
        {Item(JournalItem::Kind::Url, L"http://127.0.0.1", L"8080"), true},
        {Item(JournalItem::Kind::Url, L"http://example.test", L"80"), false},
        {Item(JournalItem::Kind::Url, L"http://127.0.0.1", L"70000"), false},
        {Item(JournalItem::Kind::EmptyKey, std::wstring(kEngineComponentsKey) + L"\\8AEDF4287BBEA67418A1E3A18DA36600"),
         true},
        {Item(JournalItem::Kind::EmptyKey, std::wstring(kEngineComponentsKey) + L"\\8AEDF4287BBEA67418A1E3A18DA3660"),
         false},
        {Item(JournalItem::Kind::EmptyKey, L"HKLM\\SOFTWARE\\Classes"), false},
        {Item(JournalItem::Kind::EmptyKey, L"HKLM\\SOFTWARE\\Classes\\Installer\\Products\\X"), false},
        {Item(JournalItem::Kind::EmptyKey, L"HKLM\\SOFTWARE\\Classes\\Installer\\Products"), true},
        {Item(JournalItem::Kind::EmptyFolder, L"C:\\windows\\Installer"), true},
        {Item(JournalItem::Kind::EmptyFolder, L"C:\\windows\\Temp"), false},
    };
    for (const Case& c : cases) {
        std::wstring reason;
        EXPECT_EQ(IsOwnJournalItem(c.item, roots, codes, reason), c.own)
            << std::string(c.item.path.begin(), c.item.path.end());
        // A reason must come with each refusal and stay empty for an item that passes.
        EXPECT_EQ(reason.empty(), c.own);
    }
}

}  // namespace
