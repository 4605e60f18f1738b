// The engine server's registered path with its quotes stripped: never longer
// than the path, and a path that does not start with a quote stays as it is.
#include "core/oem_info.h"
#include "fuzz_input.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    keltfuzz::FuzzInput input(data, size);
    const std::wstring path = input.WideRest();
    const std::wstring stripped = keltinst::core::StripServerPathQuotes(path);
    if (stripped.size() > path.size())
        std::abort();
    if ((path.empty() || path.front() != L'"') && stripped != path)
        std::abort();
    return 0;
}
