// Writes the rollback bits that a build left out into a package, through the
// installer's own database API.
#pragma once

#include "package_reader.h"

#include "core/package_rules.h"

#include <string>
#include <vector>

namespace keltcheck {

// Sets each action's type in one transaction: the package is written only when
// every row was found with the type the fix was made from, and not at all when
// fixes is empty. False with failure set otherwise; the file is then as it was.
bool WriteTypeFixes(const std::wstring& path, const std::vector<keltinst::core::TypeFix>& fixes,
                    ReadFailure& failure);

}  // namespace keltcheck
