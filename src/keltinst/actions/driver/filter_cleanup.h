// Takes a filter driver's name out of the filter lists its INF adds it to, and
// its binary out of the system's drivers directory.
#pragma once

#include <windows.h>

namespace installer {

// What kept the cleanup from reading the INF: the system error codes of a
// failed open (nothing was changed) and of a read that failed after it (the
// lines before it were handled, and no binary is deleted when it hit the filter
// lines). Both 0 when the whole file was read.
struct CleanupResult {
    DWORD openError = 0;
    DWORD readError = 0;
};

// Reads infPath as text (UTF-16LE after its byte-order mark, otherwise one
// character per byte). Removes the filter names of its HKLM filter lines from the
// stored lists and, when something was removed, deletes the binaries its
// "ServiceBinary" lines name from %SystemRoot%\system32\drivers\. Key words
// and names compare without regard to letter case, and %name% tokens come from
// the INF's [Strings]. Logs nothing; a missing INF changes nothing.
CleanupResult CleanupFiltersAndBinaries(const wchar_t* infPath);

}  // namespace installer
