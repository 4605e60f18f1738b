/*
 * Reads the file server's current IRPStackSize, has the core compute a larger one and writes it
 * back. The helper returns the action's result together with a flag for the closing log line, and
 * the exported action turns both into an ActionOutcome for RunCustomAction. The key is opened but
 * never created, so a system without it gets ERROR_INSTALL_FAILURE.
 */
#include "actions/system/irp_stack_size.h"

#include "core/irp_stack_size.h"
#include "frame/custom_action.h"
#include "frame/handles.h"
#include "frame/installer_log.h"

namespace installer {

namespace {

constexpr const wchar_t* kServerParametersKey = L"SYSTEM\\CurrentControlSet\\Services\\LanmanServer\\Parameters";
constexpr const wchar_t* kIrpStackSizeValue = L"IRPStackSize";
constexpr std::size_t kMessageChars = 256;
// Covers both a Windows that is too old and a failed write.
constexpr UINT kResultNotWritten = 2;

// Windows before 5.0 has no such setting.
constexpr DWORD kLowestSupportedMajorVersion = 5;

struct IrpOutcome {
    UINT result;
    bool closingLine;  // a key that cannot be opened ends the action at once
};

IrpOutcome IncreaseIrpStackSize(DWORD majorVersion)
{
    if (majorVersion < kLowestSupportedMajorVersion)
        return IrpOutcome{kResultNotWritten, true};

    UniqueHkey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kServerParametersKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, key.put()) !=
        ERROR_SUCCESS) {
        WriteInstallerLog(L"RegOpenKeyEx() failed");
        return IrpOutcome{ERROR_INSTALL_FAILURE, false};
    }

    DWORD current = 0;
    DWORD type = REG_DWORD;
    DWORD size = sizeof(current);
    // Only a 4-byte REG_DWORD is a setting: anything else counts as no value and
    // is replaced by the number written as one.
    if (RegQueryValueExW(key.get(), kIrpStackSizeValue, nullptr, &type, reinterpret_cast<BYTE*>(&current), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof(current)) {
        // All three are set again because the query may have changed them: after finding a REG_SZ,
        // type and size would describe that text, and the write below uses both.
        current = keltinst::core::kAssumedIrpStackSize;
        type = REG_DWORD;
        size = sizeof(current);
    }

    // The write follows even when the computed number equals the current one.
    const DWORD increased = keltinst::core::IncreasedIrpStackSize(current);
    if (RegSetValueExW(key.get(), kIrpStackSizeValue, 0, type, reinterpret_cast<const BYTE*>(&increased), size) !=
        ERROR_SUCCESS) {
        WriteInstallerLog(L"RegSetValueEx() failed");
        return IrpOutcome{kResultNotWritten, true};
    }
    WriteInstallerLogFormat(kMessageChars, L"increase IRPStackSize to %d", static_cast<int>(increased));
    return IrpOutcome{ERROR_SUCCESS, true};
}

}  // namespace

}  // namespace installer

extern "C" UINT __stdcall MsiIncreaseIrpStackSize(MSIHANDLE session)
{
    using namespace installer;
    return RunCustomAction(session, HashFrame(L"MsiIncreaseIrpStackSize", kResultNotWritten), [] {
        // GetVersion keeps the major version in the lowest byte and the minor one above it: a low
        // word of 0x0106 means 6.1 and gives 6 here.
        const DWORD majorVersion = LOBYTE(LOWORD(GetVersion()));
        const IrpOutcome outcome = IncreaseIrpStackSize(majorVersion);
        return ActionOutcome{outcome.result, outcome.closingLine};
    });
}
