// Finding a package's row among the custom actions keltinst.wxs declares to run
// inside the script, and the execution bits it declares for them.
#pragma once

#include "core/package_rules.h"
#include "core/package_rules/helpers.h"

namespace keltinst::core::rules {

// The include's declaration of the row: the same name, base type, target and
// source (for a DLL action: a binary that holds the module); nullptr: none.
const IncludeAction* FindIncludeAction(const CustomActionRow& row, bool callsModule);

// Whether a type lacks declared execution bits, and the type that has them.
bool LacksExecution(std::int32_t type, std::int32_t execution);
std::int32_t WithExecution(std::int32_t type, std::int32_t execution);

// "deferred", "rollback" or "commit".
std::wstring_view ExecutionName(std::int32_t execution);

}  // namespace keltinst::core::rules
