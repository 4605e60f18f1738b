// ReadPeExports: any bytes give one of its results, never a read outside the
// buffer; what it reads is bounded by the limits it promises.
#include "core/pe_exports.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    keltinst::core::PeExports exports;
    const auto result = keltinst::core::ReadPeExports({data, size}, exports);
    if (result != keltinst::core::PeExportsResult::Read && (!exports.names.empty() || !exports.dllName.empty()))
        std::abort();
    if (exports.names.size() > keltinst::core::kMaxPeExportNames ||
        exports.dllName.size() > keltinst::core::kMaxPeExportNameLength)
        std::abort();
    std::size_t total = 0;
    for (const std::string& name : exports.names) {
        if (name.size() > keltinst::core::kMaxPeExportNameLength || name.find('\0') != std::string::npos)
            std::abort();
        total += name.size();
    }
    if (total > keltinst::core::kMaxPeExportNamesSize)
        std::abort();
    return 0;
}
