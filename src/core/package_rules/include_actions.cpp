// The custom actions of keltinst.wxs that run inside the script, as the include
// declares them (the table is made from keltinst.wxs at build time), and the
// package's own actions that the check cannot attribute.
#include "core/package_rules/include_actions.h"

#include "core/package_rules/context.h"

namespace keltinst::core {

namespace {

constexpr IncludeAction kIncludeActions[] = {
#include "include_actions.inc"
};

// How many actions the note names; the rest it counts.
constexpr std::size_t kMaxNamedActions = 10;

// The base types of custom actions that can run inside the script: a DLL, an
// executable or a script, from a binary, a file, a directory, text or a property.
bool CanRunInScript(std::int32_t baseType)
{
    switch (baseType) {
    case 1: case 2: case 5: case 6:
    case 17: case 18: case 21: case 22:
    case 34: case 37: case 38:
    case 50: case 53: case 54:
        return true;
    default:
        return false;
    }
}

}  // namespace

std::span<const IncludeAction> IncludeActions() { return kIncludeActions; }

namespace rules {

const IncludeAction* FindIncludeAction(const CustomActionRow& row, bool callsModule)
{
    for (const IncludeAction& declared : kIncludeActions) {
        if (declared.action != row.action)
            continue;
        const bool sameSource = declared.source.empty() ? callsModule : declared.source == row.source;
        return sameSource && declared.baseType == (row.type & kBaseTypeMask) && declared.target == row.target
                   ? &declared
                   : nullptr;
    }
    return nullptr;
}

bool LacksExecution(std::int32_t type, std::int32_t execution)
{
    return (type & execution) != execution || (type & kRollbackOrCommit) != (execution & kRollbackOrCommit);
}

std::int32_t WithExecution(std::int32_t type, std::int32_t execution)
{
    return (type & ~kRollbackOrCommit) | execution;
}

std::wstring_view ExecutionName(std::int32_t execution)
{
    if ((execution & kRollbackOrCommit) == kRollback)
        return L"rollback";
    return (execution & kRollbackOrCommit) != 0 ? L"commit" : L"deferred";
}

}  // namespace rules

std::vector<std::wstring> UnattributedActions(const PackageTables& tables, bool buildLeftBitsOut)
{
    const rules::Context context(tables);
    std::vector<std::wstring> actions;
    for (const CustomActionRow& row : tables.customActions) {
        const bool callsModule = context.BinaryOf(row) != nullptr;
        if (callsModule || rules::FindIncludeAction(row, callsModule) != nullptr)
            continue;
        const bool inScript = (row.type & rules::kInScript) != 0;
        const bool namedRollback = !rules::RollbackSuffixOf(row.action).empty() && !rules::HasRollbackBits(row.type);
        if (namedRollback || (buildLeftBitsOut && !inScript && CanRunInScript(row.type & rules::kBaseTypeMask)))
            actions.push_back(row.action);
    }
    return actions;
}

std::wstring FormatUnattributed(const std::vector<std::wstring>& actions)
{
    std::wstring names;
    for (std::size_t i = 0; i < actions.size() && i < kMaxNamedActions; ++i)
        names += (i == 0 ? L"" : L", ") + actions[i];
    if (actions.size() > kMaxNamedActions)
        names += L" and " + std::to_wstring(actions.size() - kMaxNamedActions) + L" more";
    return L"note: " + std::to_wstring(actions.size()) +
           L" custom actions of the package's own, not of keltinst.wxs, may be rollback or commit actions whose "
           L"execution bits the build left out, which the check cannot see in the built package (" + names +
           L"): give each one declared Execute=\"rollback\" or Execute=\"commit\" its type yourself (rollback 0x500, "
           L"commit 0x600, +0x800 when not impersonated)";
}

}  // namespace keltinst::core
