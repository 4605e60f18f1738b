/*
 * Three exported entry points pass one callback, InstallDefaultSection, to the shared driver
 * runners: the two custom actions differ only in the label they log under and work from the MSI
 * session, while the host entry point hands over its arguments directly.
 */
#include "actions/driver/inf_section_actions.h"

#include "actions/driver/driver_result.h"
#include "actions/driver/inf_section.h"

namespace installer {

namespace {

// The unnamed second parameter is there to match the callback signature; the hardware ID has no
// influence on what gets installed.
UINT InstallDefaultSection(const wchar_t* infPath, const wchar_t*)
{
    return InstallHinfSection(infPath, kDefaultInstallSection, kDefaultInstallMode);
}

}  // namespace

}  // namespace installer

extern "C" UINT __stdcall MsiInstallHinfSection(MSIHANDLE session)
{
    return installer::RunDriverCustomAction(session, {L"MsiInstallHinfSection", L"install success", L"install failed"},
                                            installer::InstallDefaultSection);
}

extern "C" UINT __stdcall MsiUpdateHinfSection(MSIHANDLE session)
{
    return installer::RunDriverCustomAction(session, {L"MsiUpdateHinfSection", L"install success", L"install failed"},
                                            installer::InstallDefaultSection);
}

extern "C" UINT __stdcall InstallHinfSectionFunc(const wchar_t* infPath, const wchar_t* hardwareId)
{
    return installer::RunDriverHostEntry({L"InstallHinfSectionFunc", L"install success", L"install failed"}, infPath,
                                         hardwareId, installer::InstallDefaultSection);
}
