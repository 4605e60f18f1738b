#include "kit_files.h"

#include "digest.h"
#include "machine.h"

#include "core/sha256_sums.h"
#include "win32/handles.h"

#include <bcrypt.h>
#include <windows.h>

#include <algorithm>
#include <set>

namespace keltconform {

namespace {

using keltinst::core::Sha256Sum;
using keltinst::win32::UniqueFile;
using keltinst::win32::UniqueFind;

// The folders whose files a run reads by pattern, and the patterns. A file of
// the kit's that a run reads is never outside these.
struct KitFolder {
    const wchar_t* folder;  // relative to the kit, empty: the kit's own folder
    const wchar_t* pattern;
};

constexpr KitFolder kKitFolders[] = {
    {L"", L"*.exe"},
    {L"", L"*.dll"},
    {L"scenarios", L"*"},
    {L"packages", L"*"},
    {L"fixtures", L"*"},
};

constexpr std::size_t kKitFilesMax = keltinst::core::kSha256SumsMaxFiles;

std::wstring Folded(std::wstring text)
{
    if (!text.empty())
        CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

bool ReadBytes(const std::wstring& path, std::string& bytes, std::size_t maxBytes)
{
    UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    LARGE_INTEGER size = {};
    if (!file || !GetFileSizeEx(file.get(), &size) || size.QuadPart < 0 ||
        static_cast<unsigned long long>(size.QuadPart) > maxBytes)
        return false;
    bytes.resize(static_cast<std::size_t>(size.QuadPart));
    DWORD read = 0;
    return bytes.empty() ||
           (ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) && read == bytes.size());
}

}  // namespace

bool CheckKitFiles(const std::wstring& kit, std::vector<std::wstring>& problems)
{
    problems.clear();
    const std::wstring sumsPath = kit + L"\\SHA256SUMS";
    std::string text;
    if (!ReadBytes(sumsPath, text, keltinst::core::kSha256SumsMaxBytes)) {
        problems.push_back(L"SHA256SUMS: missing, unreadable or over " +
                           std::to_wstring(keltinst::core::kSha256SumsMaxBytes) + L" bytes");
        return false;
    }
    std::vector<Sha256Sum> sums;
    keltinst::core::Sha256SumsError error;
    if (!keltinst::core::ParseSha256Sums(text, sums, error)) {
        problems.push_back(L"SHA256SUMS:" + std::to_wstring(error.line) + L": " +
                           std::wstring(error.message.begin(), error.message.end()));
        return false;
    }
    std::set<std::wstring> listed;
    for (const Sha256Sum& sum : sums) {
        std::wstring name(sum.path.begin(), sum.path.end());
        std::replace(name.begin(), name.end(), L'/', L'\\');
        listed.insert(Folded(name));
        std::vector<unsigned char> digest;
        DWORD readError = 0;
        if (!FileDigest(kit + L"\\" + name, BCRYPT_SHA256_ALGORITHM, digest, readError))
            problems.push_back(name + L": listed in SHA256SUMS, cannot be read (" + std::to_wstring(readError) + L")");
        else if (!std::equal(digest.begin(), digest.end(), sum.digest.begin(), sum.digest.end()))
            problems.push_back(name + L": not the file SHA256SUMS lists (SHA-256 " + HexDigits(digest) + L")");
    }
    std::size_t seen = 0;
    for (const KitFolder& folder : kKitFolders) {
        const std::wstring prefix = *folder.folder == L'\0' ? L"" : std::wstring(folder.folder) + L"\\";
        WIN32_FIND_DATAW found = {};
        UniqueFind find(FindFirstFileW((kit + L"\\" + prefix + folder.pattern).c_str(), &found));
        if (!find)
            continue;
        do {
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
                continue;
            const std::wstring name = prefix + found.cFileName;
            if (listed.count(Folded(name)) == 0)
                problems.push_back(name + L": not in SHA256SUMS");
        } while (++seen < kKitFilesMax && FindNextFileW(find.get(), &found));
    }
    return true;
}

}  // namespace keltconform
