// Whether a file is a build of keltinst.dll that a test run can use: a 64-bit
// (x64) PE DLL that exports every one of the module's names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace keltinst::core {

// The largest module image that is read whole to look at it.
inline constexpr std::size_t kMaxModuleImageBytes = 64u << 20;

// Empty when the image is such a build; else what it is not ("is not a DLL"),
// or the names it does not export ("exports 42 of the module's 44 names; ...").
std::wstring ModuleImageProblem(std::span<const std::uint8_t> image);

}  // namespace keltinst::core
