/*
 * Reads the UTF-16 log named after the test executable, skips its byte order mark and returns the
 * message part of the lines tagged ".\InstallFunctions(".
 */
#include "host_log_reader.h"

#include "common/test_files.h"

namespace kelttest {

std::vector<std::wstring> HostLogMessages()
{
    std::wstring path = ExecutablePath();
    path = path.substr(0, path.rfind(L'.')) + L".log";
    const std::wstring text = DecodeUtf16(ReadFileBytes(path), 2);
    const std::wstring tag = L".\\InstallFunctions(";
    std::vector<std::wstring> messages;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(L"\r\n", start);
        // A last line without CR LF still counts.
        if (end == std::wstring::npos)
            end = text.size();
        const std::wstring line = text.substr(start, end - start);
        const std::size_t at = line.find(tag);
        if (at != std::wstring::npos) {
            // The search starts at the tag: ".\InstallFunctions(42) done" yields "done".
            const std::size_t message = line.find(L") ", at);
            if (message != std::wstring::npos)
                messages.push_back(line.substr(message + 2));
        }
        start = end + 2;
    }
    return messages;
}

}  // namespace kelttest
