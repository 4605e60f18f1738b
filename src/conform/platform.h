// What keltconform asks of the machine it runs on: the engine, the rights of
// its process, the folders a scenario's ${...} names stand for.
#pragma once

#include "core/scenario.h"

#include <windows.h>

#include <string>

namespace keltconform {

// Wine's ntdll exports its version; Windows' does not.
keltinst::core::Engine RunningEngine();
const wchar_t* EngineName(keltinst::core::Engine engine);

bool IsElevated();

// kelthost answers the module's property requests through a window of its own: a
// process that cannot make one (Wine without a display and without its null
// graphics driver) would fail the host's custom action steps for a reason of
// the machine's.
bool CanMakeWindows(DWORD& error);

// The folder of keltconform.exe; empty when it cannot be read.
std::wstring ModuleFolder();
// The path made absolute, without a separator at its end; the path itself when
// it cannot be.
std::wstring FullPath(const std::wstring& path);
std::wstring Environment(const wchar_t* name);
// The path by its short name, where the volume has one; else the path.
std::wstring ShortPath(const std::wstring& path);
// The 64-bit program files folder, the Windows folder and its system folder.
std::wstring ProgramFilesFolder();
std::wstring WindowsFolder();
std::wstring SystemFolder();

// Empty when the file at path is a build of the module (a 64-bit PE DLL that
// exports all of the module's names); else what keeps it from being one.
std::wstring ModuleFileProblem(const std::wstring& path);

}  // namespace keltconform
