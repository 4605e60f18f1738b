// Rows for a custom action that a setup host calls without a session: the
// module asks the host's active window for its properties, and its lines go to
// the diagnostic log file beside this executable, which the first host entry
// point call of the process opens.
#pragma once

#include "faults/fault_driver.h"

#include <map>
#include <string>

namespace keltfaults {

// The row called with session 0 and a host window that answers answers; its
// lines are the log file's lines of the module's frame written in the run. The
// row's prepare runs first, then the window is made active.
ExportCase HostWindowRow(ExportCase row, std::map<std::wstring, std::wstring> answers);

// The names the host window was asked to write in the last run, joined by " ".
std::string HostWrites();

}  // namespace keltfaults
