// The messages of the ".\InstallFunctions" lines in the diagnostic log file that
// the host entry points write beside the test executable.
#pragma once

#include <string>
#include <vector>

namespace kelttest {

std::vector<std::wstring> HostLogMessages();

}  // namespace kelttest
