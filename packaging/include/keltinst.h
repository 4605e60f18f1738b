/*
 * keltinst.h: what a setup program that is not Windows Installer calls in
 * keltinst.dll. Link with lib/keltinst.lib (MSVC) or lib/libkeltinst.dll.a
 * (mingw-w64), or load the DLL with LoadLibraryW and look the names up with
 * GetProcAddress. C and C++; every function is __stdcall with C names.
 *
 * The host entry points take two zero-terminated UTF-16 strings, the path of
 * the driver's INF file and a hardware ID (for example L"*KeltDisk"), return 0
 * for success or 1603 (ERROR_INSTALL_FAILURE) for failure, also for a null
 * argument, and write their lines to the diagnostic log file beside the
 * calling program (setup.exe writes setup.log).
 */
#ifndef KELTINST_H
#define KELTINST_H

#include <stddef.h> /* wchar_t */

#ifdef __cplusplus
extern "C" {
#endif

/* Installs the INF's DefaultInstall section (files, registry, services), then
   starts the service named by the hardware ID after its first '*'. */
unsigned int __stdcall InstallFunc(const wchar_t* infPath, const wchar_t* hardwareId);

/* Removes the present devices whose hardware ID matches hardwareId (a pattern
   that may hold '*', docs/actions.md), then cleans the INF's filter-list
   entries and driver binaries. */
unsigned int __stdcall UninstallFunc(const wchar_t* infPath, const wchar_t* hardwareId);

/* Installs the INF's DefaultInstall section (files, registry, services), with
   its included INFs; hardwareId is logged only. */
unsigned int __stdcall InstallHinfSectionFunc(const wchar_t* infPath, const wchar_t* hardwareId);

/* Runs the INF's DefaultUninstall section, then cleans its filter-list
   entries and driver binaries; hardwareId is logged only. */
unsigned int __stdcall UninstallHinfSectionFunc(const wchar_t* infPath, const wchar_t* hardwareId);

/* Every other export is a custom action of this form: it takes the installer
   session handle (MSIHANDLE) and returns the result code that its entry in
   docs/actions.md gives. A host calls one through GetProcAddress with session
   0; the DLL then asks the calling thread's active window for its properties
   and data with the message KELTINST_PROPERTY_MESSAGE (sent with SendMessageW;
   the request forms are in docs/actions.md). */
typedef unsigned int(__stdcall* KeltinstCustomAction)(unsigned long session);

/* WM_APP + 3: the DLL's property request to the host's active window. */
#define KELTINST_PROPERTY_MESSAGE 0x8003

#ifdef __cplusplus
}
#endif

#endif /* KELTINST_H */
