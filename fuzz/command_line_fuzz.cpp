// The service executable's command line: it never overruns its buffer, a path
// with a quote of its own is refused, and an accepted line names the whole path
// between the first two quotes.
#include "core/service_control.h"
#include "fuzz_input.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    keltfuzz::FuzzInput input(data, size);
    const std::size_t capacity = input.Number(700);
    const std::size_t pathLength = input.Number(600);
    const std::wstring text = input.WideRest();
    const std::wstring path = text.substr(0, pathLength);
    const std::wstring arguments = text.substr(path.size());

    std::vector<wchar_t> buffer(capacity + 1, L'#');
    const bool built = keltinst::core::BuildQuotedCommandLine(path, arguments, buffer.data(), capacity);
    if (buffer[capacity] != L'#')
        std::abort();
    if (built) {
        if (path.find(L'"') != std::wstring::npos)
            std::abort();
        // The text may hold zero characters of its own: compare the whole line.
        const std::wstring expected = L"\"" + path + L"\" " + arguments;
        if (expected.size() >= capacity || buffer[expected.size()] != L'\0' ||
            std::wstring(buffer.data(), expected.size()) != expected)
            std::abort();
    }
    return 0;
}
