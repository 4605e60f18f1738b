// The kit's check of its own files against its SHA256SUMS, before a run.
#pragma once

#include <string>
#include <vector>

namespace keltconform {

// Every file SHA256SUMS lists is there with that SHA-256, and every file the
// run reads by its folder (the programs, scenarios\, packages\, fixtures\) is
// listed. Each problem names the file; none when the kit is as it was made.
// False only when SHA256SUMS itself is missing or unreadable.
bool CheckKitFiles(const std::wstring& kit, std::vector<std::wstring>& problems);

}  // namespace keltconform
