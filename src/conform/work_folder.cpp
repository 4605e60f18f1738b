#include "work_folder.h"

#include "machine.h"

#include "win32/handles.h"

#include <windows.h>

namespace keltconform {

namespace {

using keltinst::win32::UniqueFind;

// Whether the folder holds nothing but "." and "..".
bool IsEmptyFolder(const std::wstring& folder)
{
    WIN32_FIND_DATAW found = {};
    const UniqueFind find(FindFirstFileW((folder + L"\\*").c_str(), &found));
    if (!find)
        return GetLastError() == ERROR_FILE_NOT_FOUND;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..")
            return false;
    } while (FindNextFileW(find.get(), &found));
    return true;
}

}  // namespace

std::wstring PrepareWorkFolder(const std::wstring& folder)
{
    const std::wstring mark = folder + L"\\" + kWorkMarkName;
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            return L"the work folder " + folder + L" is a file";
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
            return L"the work folder " + folder + L" is a link to another place";
        if (PathExists(mark))
            return {};
        if (!IsEmptyFolder(folder))
            return L"the work folder " + folder + L" holds files that the kit did not make (no " + kWorkMarkName +
                   L" in it): name a new or an empty folder";
    } else if (!CreateFolders(folder)) {
        return L"the work folder " + folder + L" cannot be made (error " + std::to_wstring(GetLastError()) + L")";
    }
    if (!WriteUtf8File(mark, L"keltconform's work folder: each run deletes and makes again the folder of each "
                             L"scenario it runs here.\r\n"))
        return L"the work folder " + folder + L" cannot be written (error " + std::to_wstring(GetLastError()) + L")";
    return {};
}

}  // namespace keltconform
