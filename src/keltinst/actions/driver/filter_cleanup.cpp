#include "actions/driver/filter_cleanup.h"

#include "core/filter_list.h"
#include "core/inf_fields.h"
#include "core/inf_lines.h"
#include "core/inf_strings.h"
#include "frame/buffers.h"
#include "frame/handles.h"
#include "frame/installer_log.h"
#include "frame/properties.h"

#include <windows.h>
#include <share.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

namespace installer {

namespace {

constexpr DWORD kValueGrowthChars = 4096;
constexpr DWORD kPathChars = 261;
constexpr std::size_t kReadChunkBytes = 16384;

struct FileCloser {
    void operator()(FILE* file) const noexcept { std::fclose(file); }
};
using UniqueFile = std::unique_ptr<FILE, FileCloser>;

// The operating system's error of the C runtime's last failed file call, or
// fallback when the runtime failed without calling the system.
DWORD LastFileError(DWORD fallback)
{
    const auto error = static_cast<DWORD>(_doserrno);
    return error != 0 ? error : fallback;
}

// Hands every line of the file, from its start, to onLine (see InfLineReader).
// Returns 0, or the error of a read that failed; the lines before it were handed on.
template <typename OnLine>
DWORD ForEachInfLine(FILE* file, OnLine&& onLine)
{
    _doserrno = 0;
    if (std::fseek(file, 0, SEEK_SET) != 0)
        return LastFileError(ERROR_SEEK);
    keltinst::core::InfLineReader reader;
    unsigned char chunk[kReadChunkBytes];
    std::wstring_view line;
    for (;;) {
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, file);
        reader.Feed(chunk, got);
        while (reader.NextLine(line))
            onLine(line);
        if (got < sizeof chunk) {
            if (std::ferror(file))
                return LastFileError(ERROR_READ_FAULT);
            break;
        }
    }
    if (reader.FinishLine(line))
        onLine(line);
    return 0;
}

// How many fields the walk moves on after a field that holds "HKLM".
enum FieldStep : std::size_t {
    kKeyNotOpened = 2,
    kValueNotRead = 3,
    kEntryDone = 5,
};

// A key or value that is not there names no driver; any other error may hide one.
bool IsAbsent(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Notes the first list that may still name the driver.
void KeepBinaries(CleanupResult& result, DWORD error, const std::wstring& keyPath, const std::wstring& valueName)
{
    if (result.listError != 0)
        return;
    result.listError = error != 0 ? error : ERROR_GEN_FAILURE;
    result.list = keyPath + L" " + valueName;
}

// The value's data; an empty buffer when the value cannot be read, with the
// reason in status. size gets the data size in bytes.
WideBuffer QueryValue(HKEY key, const wchar_t* name, DWORD& type, DWORD& size, LSTATUS& status)
{
    for (DWORD chars = kValueGrowthChars;; chars += kValueGrowthChars) {
        WideBuffer buffer = AllocateWideBuffer(chars);
        if (!buffer) {
            status = ERROR_NOT_ENOUGH_MEMORY;
            return {};
        }
        size = chars * sizeof(wchar_t);
        status = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.get()), &size);
        if (status == ERROR_SUCCESS)
            return buffer;
        if (status != ERROR_MORE_DATA)
            return {};
    }
}

// Removes filterName from the list valueName of HKLM\keyPath and writes the list
// back when this or an earlier list of the run lost an entry. A list that exists
// but could not be cleaned is noted in result.
FieldStep CleanFilterValue(const std::wstring& keyPath, const std::wstring& valueName,
                           const std::wstring& filterName, bool& removed, CleanupResult& result)
{
    UniqueHkey key;
    const LSTATUS opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_ALL_ACCESS, key.put());
    if (opened != ERROR_SUCCESS) {
        if (!IsAbsent(static_cast<DWORD>(opened)))
            KeepBinaries(result, static_cast<DWORD>(opened), keyPath, valueName);
        return kKeyNotOpened;
    }

    DWORD type = 0;
    DWORD size = 0;
    LSTATUS queried = ERROR_SUCCESS;
    const WideBuffer data = QueryValue(key.get(), valueName.c_str(), type, size, queried);
    if (!data) {
        if (!IsAbsent(static_cast<DWORD>(queried)))
            KeepBinaries(result, static_cast<DWORD>(queried), keyPath, valueName);
        return kValueNotRead;
    }

    std::vector<std::wstring> entries = keltinst::core::SplitFilterEntries(data.get(), size / sizeof(wchar_t));
    const bool removedHere = keltinst::core::RemoveFilterName(entries, filterName) != 0;
    if (removedHere)
        removed = true;
    if (!removed)
        return kEntryDone;

    const std::wstring value = keltinst::core::JoinFilterEntries(entries);
    const LSTATUS status = RegSetValueExW(key.get(), valueName.c_str(), 0, type,
                                          reinterpret_cast<const BYTE*>(value.data()),
                                          static_cast<DWORD>(value.size() * sizeof(wchar_t)));
    if (status != ERROR_SUCCESS) {
        removed = false;
        if (removedHere)
            KeepBinaries(result, static_cast<DWORD>(status), keyPath, valueName);
    }
    return kEntryDone;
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

// Deletes from the drivers directory the binary of each "ServiceBinary" line, in
// the order of the lines. A line without "=" names no binary; a name that would
// lead out of that directory, or a path over the capacity, is passed over.
DWORD DeleteDriverBinaries(FILE* file)
{
    const std::wstring directory = DriversDirectory();
    if (directory.empty())
        return 0;
    std::vector<std::wstring> fields;
    return ForEachInfLine(file, [&](std::wstring_view line) {
        if (!keltinst::core::IsServiceBinaryLine(line))
            return;
        const std::wstring fileName = keltinst::core::ServiceBinaryName(line, fields);
        if (!keltinst::core::IsPlainFileName(fileName))
            return;
        const std::wstring path = directory + fileName;
        if (path.size() >= kPathChars)
            return;
        DeleteFileW(path.c_str());
    });
}

}  // namespace

CleanupResult CleanupFiltersAndBinaries(const wchar_t* infPath)
{
    if (infPath == nullptr)
        return {};
    _doserrno = 0;
    const UniqueFile file(_wfsopen(infPath, L"rb", _SH_DENYNO));
    if (!file)
        return {LastFileError(ERROR_OPEN_FAILED), 0};

    // The file is read three times, so that memory stays bounded whatever its
    // size: for its strings (a filter line may come before them), for the filter
    // lines, and, once the whole file has been read, for the binaries.
    keltinst::core::InfStrings strings;
    DWORD error = ForEachInfLine(file.get(), [&](std::wstring_view line) { strings.AddLine(line); });
    if (error != 0)
        return {0, error};

    CleanupResult result;
    bool removed = false;
    std::vector<std::wstring> fields;
    result.readError = ForEachInfLine(file.get(), [&](std::wstring_view line) {
        keltinst::core::WalkFilterLine(line, strings, fields,
                                       [&](const std::wstring& key, const std::wstring& valueName,
                                           const std::wstring& filterName) -> std::size_t {
                                           return CleanFilterValue(key, valueName, filterName, removed, result);
                                       });
    });
    // A binary goes only when no list may still name its driver: a filter that is
    // still listed and finds no driver can keep its device, a disk among them,
    // from starting.
    if (result.readError == 0 && removed && result.listError == 0)
        result.readError = DeleteDriverBinaries(file.get());
    return result;
}

void ReportCleanup(const wchar_t* infPath, const CleanupResult& result, const wchar_t* unreadLine,
                   ResultChannel channel)
{
    std::wstring line;
    if (result.openError != 0)
        line = FormatBounded(kLineChars, L"%ls: %ls (error %lu)", unreadLine, infPath,
                             static_cast<unsigned long>(result.openError));
    else if (result.readError != 0)
        line = FormatBounded(kLineChars, L"inf file could not be read to its end, cleanup stopped: %ls (error %lu)",
                             infPath, static_cast<unsigned long>(result.readError));
    else if (result.listError != 0)
        line = FormatBounded(kLineChars, L"filter list could not be cleaned, driver binaries kept: HKLM\\%ls (error %lu)",
                             result.list.c_str(), static_cast<unsigned long>(result.listError));
    else
        return;
    WriteResultLine(line.c_str(), channel, __LINE__);
}

}  // namespace installer
