// The check's entry points and the text forms of its findings and fixes.
#include "core/package_rules.h"
#include "core/package_rules/rules.h"

namespace keltinst::core {

std::span<const RuleInfo> PackageRules() { return rules::RuleInfos(); }

CheckResult CheckPackage(const PackageTables& tables) { return rules::Run(tables); }

std::wstring RuleCode(int rule)
{
    std::wstring code = std::to_wstring(rule);
    // The size is compared first because 3 - code.size() is unsigned and would wrap for a number
    // of four digits or more. 7 gets two zeros and gives KELT007, while 1234 gets none.
    code.insert(0, code.size() < 3 ? 3 - code.size() : 0, L'0');
    return L"KELT" + code;
}

std::wstring FormatFinding(const Finding& finding)
{
    return std::wstring(finding.severity == Severity::Error ? L"error " : L"warning ") + RuleCode(finding.rule) +
           L": " + finding.action + L": " + finding.text;
}

int CheckExitCode(const CheckResult& result, bool strict)
{
    for (const Finding& finding : result.findings) {
        // The first finding that counts settles the answer. A result without findings gives 0 even
        // when strict is set.
        if (finding.severity == Severity::Error || strict)
            return 1;
    }
    return 0;
}

// Runs the whole check and keeps only the fixes, so a caller that already holds a CheckResult can
// read its fixes instead of paying for a second run.
std::vector<TypeFix> RollbackTypeFixes(const PackageTables& tables) { return CheckPackage(tables).fixes; }

std::wstring FormatTypeFix(const TypeFix& fix)
{
    return L"fixed " + RuleCode(fix.rule) + L": " + fix.action + L": type " + std::to_wstring(fix.from) + L" -> " +
           std::to_wstring(fix.to);
}

}  // namespace keltinst::core
