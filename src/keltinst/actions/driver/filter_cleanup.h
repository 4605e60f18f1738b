// Takes a filter driver's name out of the filter lists its INF adds it to, and
// its binary out of the system's drivers directory.
#pragma once

#include "actions/driver/driver_result.h"

#include <windows.h>

#include <string>

namespace installer {

// What kept the cleanup from reading the INF: the system error codes of a
// failed open (nothing was changed) and of a read that failed after it (the
// lines before it were handled, and no binary is deleted when it hit the filter
// lines). Both 0 when the whole file was read.
struct CleanupResult {
    DWORD openError = 0;
    DWORD readError = 0;
    // A filter list that exists but could not be opened, read or written back
    // without the driver's name: the error and "key value name" of the first one.
    // Such a list may still name the driver, so no binary is deleted.
    DWORD listError = 0;
    std::wstring list;
};

// Reads infPath as text (UTF-16LE after its byte-order mark, otherwise one
// character per byte). Removes the filter names of its HKLM filter lines from the
// stored lists and, when something was removed, deletes the binaries its
// "ServiceBinary" lines name from %SystemRoot%\system32\drivers\. Key words
// and names compare without regard to letter case, and %name% tokens come from
// the INF's [Strings]. Logs nothing; a missing INF changes nothing.
CleanupResult CleanupFiltersAndBinaries(const wchar_t* infPath);

// The line of a cleanup that did not run through, on the channel: unreadLine
// with the path and error for an INF that could not be opened, a line for a read
// that failed later, and one for a list that kept the binaries.
void ReportCleanup(const wchar_t* infPath, const CleanupResult& result, const wchar_t* unreadLine,
                   ResultChannel channel);

}  // namespace installer
