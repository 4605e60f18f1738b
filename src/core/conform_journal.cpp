#include "core/conform_journal.h"

#include "core/md5.h"
#include "core/scenario.h"

#include <algorithm>
#include <array>
#include <cwctype>

namespace keltinst::core {

namespace {

constexpr std::string_view kHeader = "keltconform journal 2";
constexpr char kDigits[] = "0123456789abcdef";

void AppendHexBytes(std::string& out, const std::uint8_t* bytes, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        out.push_back(kDigits[bytes[i] >> 4]);
        out.push_back(kDigits[bytes[i] & 15]);
    }
}

// A text as its UTF-16 code units, each four hex digits (high byte first).
void AppendHexText(std::string& out, const std::wstring& text)
{
    auto unit = [&out](std::uint32_t u) {
        for (int shift = 12; shift >= 0; shift -= 4)
            out.push_back(kDigits[(u >> shift) & 15]);
    };
    for (wchar_t c : text) {
        const auto code = static_cast<std::uint32_t>(c);
        if (code > 0xFFFF) {
            unit(0xD800 + ((code - 0x10000) >> 10));
            unit(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            unit(code);
        }
    }
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool BytesOfHex(std::string_view hex, std::vector<std::uint8_t>& bytes)
{
    if (hex.size() % 2 != 0)
        return false;
    bytes.clear();
    bytes.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = HexDigit(hex[i]);
        const int low = HexDigit(hex[i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return true;
}

bool TextOfHex(std::string_view hex, std::wstring& text)
{
    if (hex.size() % 4 != 0)
        return false;
    text.clear();
    for (std::size_t i = 0; i < hex.size(); i += 4) {
        std::uint32_t unit = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            const int digit = HexDigit(hex[i + j]);
            if (digit < 0)
                return false;
            unit = unit * 16 + static_cast<std::uint32_t>(digit);
        }
        if constexpr (sizeof(wchar_t) == 4) {
            if (unit >= 0xDC00 && unit < 0xE000 && !text.empty()) {
                const auto high = static_cast<std::uint32_t>(text.back());
                if (high >= 0xD800 && high < 0xDC00) {
                    text.back() = static_cast<wchar_t>(0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00));
                    continue;
                }
            }
        }
        text.push_back(static_cast<wchar_t>(unit));
    }
    return true;
}

bool NumberOf(std::string_view text, std::uint32_t& number)
{
    if (text.empty() || text.size() > 10)
        return false;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value > 0xFFFFFFFFu)
        return false;
    number = static_cast<std::uint32_t>(value);
    return true;
}

constexpr std::size_t kMaxFields = 8;

// Splits at tabs into at most kMaxFields fields; false for more.
bool SplitFields(std::string_view line, std::array<std::string_view, kMaxFields>& fields, std::size_t& count)
{
    count = 0;
    std::size_t start = 0;
    while (true) {
        if (count == kMaxFields)
            return false;
        const std::size_t tab = line.find('\t', start);
        fields[count++] = line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
        if (tab == std::string_view::npos)
            return true;
        start = tab + 1;
    }
}

void AppendValue(std::string& out, const JournalValue& value)
{
    out += std::to_string(value.type);
    out += '\t';
    AppendHexBytes(out, value.bytes.data(), value.bytes.size());
}

std::string Md5Hex(std::string_view text)
{
    Md5Context context;
    Md5Init(context);
    Md5Update(context, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    unsigned char digest[kMd5DigestBytes];
    Md5Final(digest, context);
    std::string hex;
    AppendHexBytes(hex, digest, sizeof digest);
    return hex;
}

const char* KindWord(JournalItem::Kind kind)
{
    switch (kind) {
    case JournalItem::Kind::Key:
        return "key";
    case JournalItem::Kind::Value:
        return "value";
    case JournalItem::Kind::Service:
        return "service";
    case JournalItem::Kind::Folder:
        return "folder";
    case JournalItem::Kind::Product:
        return "product";
    case JournalItem::Kind::Device:
        return "device";
    case JournalItem::Kind::CachedFile:
        return "cached";
    case JournalItem::Kind::Url:
        return "url";
    case JournalItem::Kind::EmptyKey:
        return "emptykey";
    case JournalItem::Kind::EmptyFolder:
        return "emptyfolder";
    }
    return "";
}

// The reader: one line at a time, each checked against what may follow.
class JournalReader {
public:
    explicit JournalReader(std::vector<JournalItem>& items) : items_(items) {}

    bool Line(std::string_view line, std::wstring& error)
    {
        std::array<std::string_view, kMaxFields> f;
        std::size_t n = 0;
        if (!SplitFields(line, f, n))
            return Fail(error, L"too many fields");
        const std::string_view kind = f[0];
        if (kind == "subkey" || kind == "keyvalue")
            return KeyPart(kind, f, n, error);
        if (items_.size() >= kJournalMaxItems)
            return Fail(error, L"more than " + std::to_wstring(kJournalMaxItems) + L" items");
        JournalItem item;
        bool ok = false;
        if (kind == "key" && n == 5) {
            item.kind = JournalItem::Kind::Key;
            ok = View(f[1], item) && TextOfHex(f[2], item.path) && State(f[3], item) && Made(f[4], item);
        } else if (kind == "value" && (n == 6 || n == 8)) {
            item.kind = JournalItem::Kind::Value;
            ok = View(f[1], item) && TextOfHex(f[2], item.path) && TextOfHex(f[3], item.name) && State(f[4], item) &&
                 Made(f[5], item) && (item.present == (n == 8));
            if (ok && item.present)
                ok = NumberOf(f[6], item.value.type) && BytesOfHex(f[7], item.value.bytes) &&
                     Count(item.value.bytes.size(), error);
        } else if (kind == "folder" && n == 4) {
            item.kind = JournalItem::Kind::Folder;
            ok = TextOfHex(f[1], item.path) && State(f[2], item) && Made(f[3], item);
        } else if (kind == "emptykey" && n == 3) {
            item.kind = JournalItem::Kind::EmptyKey;
            ok = View(f[1], item) && TextOfHex(f[2], item.path);
        } else if (kind == "emptyfolder" && n == 2) {
            item.kind = JournalItem::Kind::EmptyFolder;
            ok = TextOfHex(f[1], item.path);
        } else if ((kind == "service" || kind == "product" || kind == "device") && n == 2) {
            item.kind = kind == "service" ? JournalItem::Kind::Service
                        : kind == "product" ? JournalItem::Kind::Product
                                            : JournalItem::Kind::Device;
            ok = TextOfHex(f[1], item.path);
        } else if ((kind == "cached" || kind == "url") && n == 3) {
            item.kind = kind == "cached" ? JournalItem::Kind::CachedFile : JournalItem::Kind::Url;
            ok = TextOfHex(f[1], item.path) && TextOfHex(f[2], item.name);
        }
        if (!ok)
            return Fail(error, error.empty() ? L"not an item of the journal" : error);
        items_.push_back(std::move(item));
        return true;
    }

    // Whether the last key was read whole: a key saved as present has at least itself.
    bool KeyComplete() const
    {
        return items_.empty() || items_.back().kind != JournalItem::Kind::Key || !items_.back().present ||
               !items_.back().keys.empty();
    }

private:
    static bool Fail(std::wstring& error, const std::wstring& text)
    {
        error = text;
        return false;
    }
    static bool View(std::string_view text, JournalItem& item)
    {
        if (text != "64" && text != "32")
            return false;
        item.view = text == "64" ? L"64" : L"32";
        return true;
    }
    static bool State(std::string_view text, JournalItem& item)
    {
        item.present = text == "present";
        return item.present || text == "absent";
    }
    static bool Made(std::string_view text, JournalItem& item)
    {
        std::uint32_t made = 0;
        if (!NumberOf(text, made) || made > kJournalMaxMadeLevels || (item.present && made != 0))
            return false;
        item.made = made;
        return true;
    }
    bool Count(std::size_t bytes, std::wstring& error)
    {
        bytes_ += bytes;
        if (bytes_ <= kSavedKeyMaxBytes * 2)
            return true;
        error = L"more value bytes than the kit saves";
        return false;
    }

    bool KeyPart(std::string_view kind, const std::array<std::string_view, kMaxFields>& f, std::size_t n,
                 std::wstring& error)
    {
        if (items_.empty() || items_.back().kind != JournalItem::Kind::Key || !items_.back().present)
            return Fail(error, L"a part of a key after no saved key");
        JournalItem& key = items_.back();
        if (kind == "subkey") {
            JournalKey saved;
            if (n != 2 || !TextOfHex(f[1], saved.relative) || key.keys.size() >= kSavedKeyMaxKeys ||
                (key.keys.empty() != saved.relative.empty()) || saved.relative.find(L"\\\\") != std::wstring::npos ||
                (!saved.relative.empty() && (saved.relative.front() == L'\\' || saved.relative.back() == L'\\')))
                return Fail(error, L"not a subkey of the saved key");
            key.keys.push_back(std::move(saved));
            return true;
        }
        JournalValue value;
        if (n != 4 || key.keys.empty() || !TextOfHex(f[1], value.name) || !NumberOf(f[2], value.type) ||
            !BytesOfHex(f[3], value.bytes))
            return Fail(error, L"not a value of the saved key");
        if (++values_ > kSavedKeyMaxValues * 4 || !Count(value.bytes.size(), error))
            return Fail(error, error.empty() ? L"more values than the kit saves" : error);
        key.keys.back().values.push_back(std::move(value));
        return true;
    }

    std::vector<JournalItem>& items_;
    std::size_t values_ = 0;
    std::size_t bytes_ = 0;
};

// Whether path is root itself or below it (compared without regard to case):
// the part below, with "${Name}" before it, in form.
bool Unexpand(const std::wstring& path, const std::wstring& root, const wchar_t* name, std::wstring& form)
{
    if (root.empty() || path.size() < root.size())
        return false;
    for (std::size_t i = 0; i < root.size(); ++i) {
        if (std::towlower(path[i]) != std::towlower(root[i]))
            return false;
    }
    if (path.size() != root.size() && path[root.size()] != L'\\')
        return false;
    form = name + path.substr(root.size());
    return true;
}

// A full path: a drive, then parts without ".", "..", ":" or empty ones.
bool IsPlainFullPath(const std::wstring& path)
{
    if (path.size() < 4 || !std::iswalpha(path[0]) || path[1] != L':' || path[2] != L'\\')
        return false;
    std::size_t start = 3;
    while (start <= path.size()) {
        std::size_t end = path.find(L'\\', start);
        if (end == std::wstring::npos)
            end = path.size();
        const std::wstring part = path.substr(start, end - start);
        if (part.empty() || part == L"." || part == L".." || part.find_first_of(L":/*?\"<>|") != std::wstring::npos)
            return false;
        start = end + 1;
    }
    return true;
}

bool EqualNoCase(const std::wstring& a, const std::wstring& b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) { return std::towupper(x) == std::towupper(y); });
}

bool IsProductCode(const std::wstring& code)
{
    if (code.size() != 38 || code.front() != L'{' || code.back() != L'}')
        return false;
    for (std::size_t i = 1; i < 37; ++i) {
        const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        if (dash ? code[i] != L'-' : !std::iswxdigit(code[i]))
            return false;
    }
    return true;
}

}  // namespace

std::string JournalText(const std::vector<JournalItem>& items)
{
    std::string text(kHeader);
    text += '\n';
    std::size_t lines = 1;
    for (const JournalItem& item : items) {
        text += KindWord(item.kind);
        text += '\t';
        switch (item.kind) {
        case JournalItem::Kind::EmptyKey:
            text += item.view == L"32" ? "32\t" : "64\t";
            AppendHexText(text, item.path);
            break;
        case JournalItem::Kind::Key:
        case JournalItem::Kind::Value:
            text += item.view == L"32" ? "32" : "64";
            text += '\t';
            AppendHexText(text, item.path);
            text += '\t';
            if (item.kind == JournalItem::Kind::Value) {
                AppendHexText(text, item.name);
                text += '\t';
            }
            text += item.present ? "present\t" : "absent\t";
            text += std::to_string(item.made);
            if (item.kind == JournalItem::Kind::Value && item.present) {
                text += '\t';
                AppendValue(text, item.value);
            }
            break;
        case JournalItem::Kind::Folder:
            AppendHexText(text, item.path);
            text += item.present ? "\tpresent\t" : "\tabsent\t";
            text += std::to_string(item.made);
            break;
        case JournalItem::Kind::CachedFile:
        case JournalItem::Kind::Url:
            AppendHexText(text, item.path);
            text += '\t';
            AppendHexText(text, item.name);
            break;
        default:
            AppendHexText(text, item.path);
            break;
        }
        text += '\n';
        ++lines;
        if (item.kind != JournalItem::Kind::Key || !item.present)
            continue;
        for (const JournalKey& key : item.keys) {
            text += "subkey\t";
            AppendHexText(text, key.relative);
            text += '\n';
            ++lines;
            for (const JournalValue& value : key.values) {
                text += "keyvalue\t";
                AppendHexText(text, value.name);
                text += '\t';
                AppendValue(text, value);
                text += '\n';
                ++lines;
            }
        }
    }
    const std::string digest = Md5Hex(text);
    text += "end\t" + std::to_string(lines) + "\t" + digest + "\n";
    return text;
}

bool ParseJournal(std::string_view text, std::vector<JournalItem>& items, std::size_t& errorLine,
                  std::wstring& error)
{
    items.clear();
    error.clear();
    errorLine = 0;
    auto fail = [&](std::size_t line, const std::wstring& reason) {
        items.clear();
        errorLine = line;
        error = reason;
        return false;
    };
    if (text.size() > kJournalMaxBytes)
        return fail(0, L"over " + std::to_wstring(kJournalMaxBytes) + L" bytes");
    std::vector<JournalItem> read;
    JournalReader reader(read);
    std::size_t start = 0;
    std::size_t number = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            return fail(number + 1, L"the journal is cut: its last line has no end");
        const std::string_view line = text.substr(start, end - start);
        ++number;
        if (number == 1) {
            if (line != kHeader)
                return fail(number, L"not a journal of this kit");
        } else if (line.substr(0, 4) == "end\t") {
            std::array<std::string_view, kMaxFields> f;
            std::size_t n = 0;
            std::uint32_t count = 0;
            if (!SplitFields(line, f, n) || n != 3 || !NumberOf(f[1], count))
                return fail(number, L"its end line is not \"end COUNT MD5\"");
            if (count != number - 1)
                return fail(number, L"its end line counts " + std::to_wstring(count) + L" lines, it has " +
                                        std::to_wstring(number - 1));
            if (f[2] != Md5Hex(text.substr(0, start)))
                return fail(number, L"its checksum does not match its lines");
            if (end + 1 != text.size())
                return fail(number + 1, L"lines after its end line");
            if (!reader.KeyComplete())
                return fail(number, L"a saved key without itself");
            items = std::move(read);
            return true;
        } else {
            if (!reader.KeyComplete() && line.substr(0, 7) != "subkey\t")
                return fail(number, L"a saved key without itself");
            std::wstring reason;
            if (!reader.Line(line, reason))
                return fail(number, reason);
        }
        start = end + 1;
    }
    return fail(number, number == 0 ? L"the journal is empty" : L"the journal is cut: it has no end line");
}

bool IsOwnJournalItem(const JournalItem& item, const JournalRoots& roots,
                      const std::vector<std::wstring>& productCodes, std::wstring& reason)
{
    ScenarioTouch touch;
    touch.view = item.view;
    touch.path = item.path;
    touch.name = item.name;
    switch (item.kind) {
    case JournalItem::Kind::Key:
        touch.kind = TouchKind::Key;
        break;
    case JournalItem::Kind::Value:
        touch.kind = TouchKind::Value;
        break;
    case JournalItem::Kind::Service:
        touch.kind = TouchKind::Service;
        break;
    case JournalItem::Kind::Device:
        touch.kind = TouchKind::Device;
        break;
    case JournalItem::Kind::Folder: {
        touch.kind = TouchKind::Folder;
        // The longest root first: the system folder lies below the Windows folder.
        if (!IsPlainFullPath(item.path) ||
            !(Unexpand(item.path, roots.system, L"${System}", touch.path) ||
              Unexpand(item.path, roots.windows, L"${Windows}", touch.path) ||
              Unexpand(item.path, roots.programFiles, L"${ProgramFiles}", touch.path))) {
            reason = L"folder " + item.path + L" is not a full path below a folder the kit's bounds name";
            return false;
        }
        break;
    }
    case JournalItem::Kind::Product:
        if (IsProductCode(item.path) &&
            std::any_of(productCodes.begin(), productCodes.end(), [&](const std::wstring& code) {
                return code.size() == item.path.size() &&
                       std::equal(code.begin(), code.end(), item.path.begin(),
                                  [](wchar_t a, wchar_t b) { return std::towupper(a) == std::towupper(b); });
            }))
            return true;
        reason = L"product " + item.path + L" is none of the kit's packages";
        return false;
    case JournalItem::Kind::CachedFile: {
        const bool digest = !item.name.empty() && item.name.size() <= 32 &&
                            std::all_of(item.name.begin(), item.name.end(),
                                        [](wchar_t c) { return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f'); });
        if ((item.path == L"installer" || item.path == L"temp") && digest)
            return true;
        reason = L"cached copy " + item.path + L" " + item.name + L" is not a digest in the installer's or the temporary folder";
        return false;
    }
    case JournalItem::Kind::EmptyKey: {
        const std::wstring components = kEngineComponentsKey;
        const bool container = std::any_of(std::begin(kEngineContainerKeys), std::end(kEngineContainerKeys),
                                           [&](const wchar_t* key) { return EqualNoCase(item.path, key); });
        const bool component =
            item.path.size() == components.size() + 33 && EqualNoCase(item.path.substr(0, components.size()), components) &&
            item.path[components.size()] == L'\\' &&
            std::all_of(item.path.begin() + static_cast<std::ptrdiff_t>(components.size()) + 1, item.path.end(),
                        [](wchar_t c) { return (c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'F'); });
        if (item.view == L"64" && (container || component))
            return true;
        reason = L"key " + item.path + L" is none of the installer engine's containers";
        return false;
    }
    case JournalItem::Kind::EmptyFolder:
        if (EqualNoCase(item.path, roots.windows + L"\\Installer"))
            return true;
        reason = L"folder " + item.path + L" is not the installer engine's cache folder";
        return false;
    case JournalItem::Kind::Url: {
        std::uint32_t port = 0;
        std::string digits(item.name.begin(), item.name.end());
        if (item.path == L"http://127.0.0.1" && item.name.size() <= 5 &&
            std::all_of(item.name.begin(), item.name.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; }) &&
            NumberOf(digits, port) && port > 0 && port < 65536)
            return true;
        reason = L"address " + item.path + L":" + item.name + L" is not a loopback port";
        return false;
    }
    }
    if (IsOwnTouch(touch))
        return true;
    const std::string kind = KindWord(item.kind);
    reason = std::wstring(kind.begin(), kind.end()) + L" " + item.path + (item.name.empty() ? L"" : L" " + item.name) +
             L" is outside the kit's bounds";
    return false;
}

}  // namespace keltinst::core
