#include "actions/driver/filter_cleanup.h"

#include "core/filter_list.h"
#include "core/inf_fields.h"
#include "frame/buffers.h"
#include "frame/handles.h"

#include <windows.h>
#include <share.h>

#include <cstdio>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

namespace installer {

namespace {

using keltinst::core::CleanField;

constexpr DWORD kValueGrowthChars = 4096;
constexpr DWORD kPathChars = 261;

struct FileCloser {
    void operator()(FILE* file) const noexcept { std::fclose(file); }
};
using UniqueFile = std::unique_ptr<FILE, FileCloser>;

// One line as wide text, every byte one character; the line feed is dropped and a
// carriage return before it stays. False at the end of the file (or on a read
// error, which ends the file too) when nothing was read.
bool ReadInfLine(FILE* file, std::wstring& line)
{
    line.clear();
    int c = 0;
    while ((c = std::fgetc(file)) != EOF) {
        if (c == '\n')
            return true;
        line.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    }
    return !line.empty();
}

// The value's data; an empty buffer when the value cannot be read. size gets the
// data size in bytes.
WideBuffer QueryValue(HKEY key, const wchar_t* name, DWORD& type, DWORD& size)
{
    for (DWORD chars = kValueGrowthChars;; chars += kValueGrowthChars) {
        WideBuffer buffer = AllocateWideBuffer(chars);
        if (!buffer)
            return {};
        size = chars * sizeof(wchar_t);
        const LSTATUS status =
            RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.get()), &size);
        if (status == ERROR_SUCCESS)
            return buffer;
        if (status != ERROR_MORE_DATA)
            return {};
    }
}

// How many fields the walk moves on after a field that holds "HKLM".
enum FieldStep : std::size_t {
    kKeyNotOpened = 2,
    kValueNotRead = 3,
    kEntryDone = 5,
};

// Removes filterName from the list valueName of HKLM\keyPath and writes the list
// back when this or an earlier list of the run lost an entry.
FieldStep CleanFilterValue(const std::wstring& keyPath, const std::wstring& valueName,
                           const std::wstring& filterName, bool& removed)
{
    UniqueHkey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_ALL_ACCESS, key.put()) != ERROR_SUCCESS)
        return kKeyNotOpened;

    DWORD type = 0;
    DWORD size = 0;
    const WideBuffer data = QueryValue(key.get(), valueName.c_str(), type, size);
    if (!data)
        return kValueNotRead;

    std::vector<std::wstring> entries = keltinst::core::SplitFilterEntries(data.get(), size / sizeof(wchar_t));
    if (keltinst::core::RemoveFilterName(entries, filterName) != 0)
        removed = true;
    if (!removed)
        return kEntryDone;

    const std::wstring value = keltinst::core::JoinFilterEntries(entries);
    const LSTATUS status = RegSetValueExW(key.get(), valueName.c_str(), 0, type,
                                          reinterpret_cast<const BYTE*>(value.data()),
                                          static_cast<DWORD>(value.size() * sizeof(wchar_t)));
    if (status != ERROR_SUCCESS)
        removed = false;
    return kEntryDone;
}

// A field that holds "HKLM" is followed by the key, the value name, the INF's
// flags and the filter name. A field without all four followers ends the walk:
// the line names no complete list entry.
void WalkFilterFields(const std::vector<std::wstring>& fields, bool& removed)
{
    std::size_t i = 0;
    while (i < fields.size()) {
        if (fields[i].find(L"HKLM") == std::wstring::npos) {
            ++i;
            continue;
        }
        if (fields.size() - i < 5)
            return;
        i += CleanFilterValue(fields[i + 1], fields[i + 2], fields[i + 4], removed);
    }
}

// "%SystemRoot%\system32\drivers\" within the path capacity, or empty.
std::wstring DriversDirectory()
{
    wchar_t systemRoot[kPathChars] = {};
    const DWORD length = GetEnvironmentVariableW(L"SystemRoot", systemRoot, kPathChars);
    if (length == 0 || length >= kPathChars)
        return {};
    std::wstring directory(systemRoot, length);
    directory += L"\\system32\\drivers\\";
    if (directory.size() >= kPathChars)
        return {};
    return directory;
}

// Deletes each listed binary from the drivers directory. A name that would lead
// out of that directory, or a path over the capacity, is passed over.
void DeleteDriverBinaries(const std::vector<std::wstring>& binaries)
{
    const std::wstring directory = DriversDirectory();
    if (directory.empty())
        return;
    for (const std::wstring& entry : binaries) {
        const std::wstring cleaned = CleanField(entry);
        const std::wstring_view fileName = keltinst::core::DriverFileName(cleaned);
        if (!keltinst::core::IsPlainFileName(fileName))
            continue;
        const std::wstring path = directory + std::wstring(fileName);
        if (path.size() >= kPathChars)
            continue;
        DeleteFileW(path.c_str());
    }
}

}  // namespace

void CleanupFiltersAndBinaries(const wchar_t* infPath)
{
    if (infPath == nullptr)
        return;
    std::vector<std::wstring> binaries;
    bool removed = false;
    {
        const UniqueFile file(_wfsopen(infPath, L"rb", _SH_DENYNO));
        if (!file)
            return;
        std::vector<std::wstring> fields;
        std::wstring line;
        while (ReadInfLine(file.get(), line)) {
            if (keltinst::core::IsServiceBinaryLine(line)) {
                fields.clear();
                keltinst::core::SplitFields(line, L'=', fields);
                // A line without "=" names no binary.
                if (fields.size() >= 2)
                    binaries.push_back(fields[1]);
            }
            if (keltinst::core::IsFilterLine(line)) {
                fields.clear();
                keltinst::core::SplitFields(line, L',', fields);
                for (std::wstring& field : fields)
                    field = CleanField(field);
                WalkFilterFields(fields, removed);
            }
        }
    }
    if (removed)
        DeleteDriverBinaries(binaries);
}

}  // namespace installer
