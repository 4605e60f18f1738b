#include "core/module_image.h"

#include "core/package_rules.h"
#include "core/pe_exports.h"

#include <algorithm>

namespace keltinst::core {

namespace {

constexpr std::uint16_t kMachineAmd64 = 0x8664;
constexpr std::uint16_t kImageFileDll = 0x2000;

}  // namespace

std::wstring ModuleImageProblem(std::span<const std::uint8_t> image)
{
    PeExports exports;
    const PeExportsResult result = ReadPeExports(image, exports);
    if (result == PeExportsResult::NotAnImage)
        return L"is not a PE image";
    if (exports.machine != kMachineAmd64 || !exports.pe32Plus)
        return L"is not a 64-bit (x64) image";
    if ((exports.characteristics & kImageFileDll) == 0)
        return L"is not a DLL";
    if (result == PeExportsResult::Malformed)
        return L"is a malformed image";
    std::wstring missing;
    std::size_t count = 0;
    for (const ModuleExport& entry : ModuleExports()) {
        const std::string name(entry.name.begin(), entry.name.end());
        if (std::find(exports.names.begin(), exports.names.end(), name) != exports.names.end())
            continue;
        ++count;
        missing += (missing.empty() ? L"" : L", ") + std::wstring(entry.name);
    }
    if (count == 0)
        return {};
    return L"exports " + std::to_wstring(ModuleExports().size() - count) + L" of the module's " +
           std::to_wstring(ModuleExports().size()) + L" names; missing: " + missing;
}

}  // namespace keltinst::core
