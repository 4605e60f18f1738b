// LogPathFromModulePath: always ends in ".log" and keeps the folder part.
#include "core/log_format.h"
#include "fuzz_input.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    keltfuzz::FuzzInput input(data, size);
    const std::wstring path = input.WideRest();
    const std::wstring log = keltinst::core::LogPathFromModulePath(path);
    // The length is tested first, since size() - 4 would wrap around for a text shorter than the
    // extension.
    if (log.size() < 4 || log.compare(log.size() - 4, 4, L".log") != 0)
        std::abort();
    const std::size_t separator = path.find_last_of(L'\\');
    // For C:\a\b.dll the separator is at 4, so the first five characters, C:\a\, must come back
    // unchanged.
    if (separator != std::wstring::npos && separator > 0 && log.compare(0, separator + 1, path, 0, separator + 1) != 0)
        std::abort();
    return 0;
}
