// The work folder of a run (--work): logs, package copies and the setup host's
// copies go to a subfolder per scenario, which each run deletes and makes
// again. The kit works only in a folder it made: one that is not there yet,
// or was empty, gets a mark file; one that holds anything else is refused.
#pragma once

#include <string>

namespace keltconform {

inline constexpr const wchar_t* kWorkMarkName = L"keltconform-work.txt";

// Makes the folder (or takes an empty one, or one the kit made) and marks it.
// Empty when it can be used; else why not.
std::wstring PrepareWorkFolder(const std::wstring& folder);

}  // namespace keltconform
