// Takes a filter driver's name out of the filter lists its INF adds it to, and
// its binary out of the system's drivers directory.
#pragma once

namespace installer {

// Reads infPath as 8-bit text. Removes the filter names of its HKLM filter lines
// from the stored lists and, when something was removed, deletes the binaries its
// "ServiceBinary" lines name from %SystemRoot%\system32\drivers\. Logs nothing
// and reports nothing; a missing INF changes nothing.
void CleanupFiltersAndBinaries(const wchar_t* infPath);

}  // namespace installer
