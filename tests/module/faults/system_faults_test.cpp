// The system checks and identifiers, every call failed once: the IRP stack size,
// the packed product code and the Windows version check and detection.
#include "faults/fault_driver.h"

#include "frame/handles.h"

#include <string>
#include <vector>

namespace {

using keltfaults::Context;
using keltfaults::Effect;
using keltfaults::ExportCase;
using keltfaults::PropertyEffect;

constexpr const wchar_t* kServerParameters = L"SYSTEM\\CurrentControlSet\\Services\\LanmanServer\\Parameters";

// The number as the effect shows a REG_DWORD.
std::string DwordText(DWORD number)
{
    char text[32];
    std::snprintf(text, sizeof text, "type 4:%02x%02x%02x%02x", static_cast<unsigned>(number & 0xFF),
                  static_cast<unsigned>((number >> 8) & 0xFF), static_cast<unsigned>((number >> 16) & 0xFF),
                  static_cast<unsigned>(number >> 24));
    return text;
}

ExportCase IrpStackSizeCase(const char* setupName, bool stored, DWORD number)
{
    ExportCase row;
    row.exportName = "MsiIncreaseIrpStackSize";
    row.setupName = setupName;
    row.closingLine = L"### MsiIncreaseIrpStackSize ";
    row.prepare = [stored, number](Context&) {
        installer::UniqueHkey key;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kServerParameters, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  key.put(), nullptr),
                  ERROR_SUCCESS);
        RegDeleteValueW(key.get(), L"IRPStackSize");
        if (stored)
            RegSetValueExW(key.get(), L"IRPStackSize", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                           sizeof number);
    };
    row.effect = [](Context&) {
        return Effect{{"value IRPStackSize",
                       keltfaults::RegistryValueText(HKEY_LOCAL_MACHINE, kServerParameters, L"IRPStackSize")}};
    };
    row.fallbacks.push_back({"value IRPStackSize", DwordText(20), "a value that cannot be read counts as 15"});
    row.withoutClosingLine.push_back({"RegOpenKeyExW", "a key that cannot be opened fails the action at once"});
    return row;
}

ExportCase SquidCase()
{
    ExportCase row;
    row.exportName = "MsiSetSQUID";
    row.setupName = "ProductCode";
    row.closingLine = L"### MsiSetSQUID END ###";
    row.prepare = [](Context& context) {
        context.session.SetProperty(L"PRODUCT_ID", L"{12345678-9abc-def0-1234-56789abcdef0}");
        context.session.SetProperty(L"SQUID", L"");
    };
    row.effect = [](Context& context) { return PropertyEffect(context, {L"SQUID"}); };
    row.fallbacks.push_back({"property SQUID", keltfaults::kAsBefore, "a PRODUCT_ID that cannot be read sets nothing",
                             "MsiGetPropertyW"});
    return row;
}

ExportCase VersionCheckCase(const char* setupName, const wchar_t* minimum, const wchar_t* maximum)
{
    ExportCase row;
    row.exportName = "MsiCheckSupportedVersion";
    row.setupName = setupName;
    row.closingLine = L"### MsiBuildVersionNT END ###";
    row.prepare = [minimum, maximum](Context& context) {
        context.session.SetProperty(L"SupportedVersionNTMin", minimum);
        context.session.SetProperty(L"SupportedVersionNTMax", maximum);
        context.session.SetProperty(L"InvalidProductVersion", L"");
    };
    row.effect = [](Context& context) { return PropertyEffect(context, {L"InvalidProductVersion"}); };
    row.fallbacks.push_back({"property InvalidProductVersion", "0",
                             "a range that cannot be read, or no work buffer, fails the check with 0"});
    row.fallbacks.push_back({"property InvalidProductVersion", "0", "a range that cannot be read fails the check with 0",
                             "MsiGetPropertyW"});
    return row;
}

ExportCase VersionDetectionCase()
{
    ExportCase row;
    row.exportName = "MsiDetectWindowVersionAndSetOwnVersionNT";
    row.setupName = "Detect";
    row.closingLine = L"### MsiDetectWindowVersionAndSetOwnVersionNT ";
    row.prepare = [](Context& context) { context.session.SetProperty(L"OWN_VERSION_NT", L""); };
    row.effect = [](Context& context) { return PropertyEffect(context, {L"OWN_VERSION_NT"}); };
    row.fallbacks.push_back({"property OWN_VERSION_NT", "0", "a version that cannot be determined is stored as 0"});
    return row;
}

const std::vector<ExportCase> kSystemCases = {
    IrpStackSizeCase("Stored30", true, 30),
    IrpStackSizeCase("NoValue", false, 0),
    SquidCase(),
    // The prefix's ntdll.dll gives 601.
    VersionCheckCase("InRange", L"601", L"1000"),
    VersionCheckCase("OutOfRange", L"700", L"1000"),
    VersionDetectionCase(),
};

KELT_FAULTS_CASES(SystemFaults, kSystemCases);

}  // namespace
