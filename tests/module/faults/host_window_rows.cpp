#include "faults/host_window_rows.h"

#include "common/host_window.h"
#include "common/log_file_reader.h"
#include "common/test_files.h"

#include <algorithm>
#include <memory>
#include <string_view>

namespace keltfaults {

namespace {

struct Host {
    kelttest::HostWindow window;
    std::size_t bytesBefore = 0;
};

Host* TheHost()
{
    static Host* host = new Host();
    return host;
}

// The messages of the frame's lines from byte offset on, an empty one included:
// each line is "[time] [thread].\\installer(N) message" and CR LF.
std::vector<std::wstring> FrameLinesFrom(std::size_t offset)
{
    const std::vector<unsigned char> bytes = kelttest::ReadFileBytes(kelttest::ExecutableLogPath());
    const std::wstring text = offset < bytes.size() ? kelttest::DecodeUtf16(bytes, offset) : std::wstring();
    constexpr std::wstring_view tag = L".\\installer(";
    std::vector<std::wstring> messages;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find(L"\r\n", start);
        if (end == std::wstring::npos)
            end = text.size();
        const std::wstring_view line(text.data() + start, end - start);
        start = end + 2;
        const std::size_t at = line.find(tag);
        if (at == std::wstring_view::npos)
            continue;
        const std::size_t close = line.find(L')', at + tag.size());
        if (close == std::wstring_view::npos)
            continue;
        std::wstring_view message = line.substr(close + 1);
        if (!message.empty() && message.front() == L' ')
            message.remove_prefix(1);
        messages.emplace_back(message);
    }
    return messages;
}

std::size_t LogFileBytes()
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(kelttest::ExecutableLogPath().c_str(), GetFileExInfoStandard, &data))
        return 0;
    return data.nFileSizeLow;
}

}  // namespace

ExportCase HostWindowRow(ExportCase row, std::map<std::wstring, std::wstring> answers)
{
    row.setupName += "ForHost";
    const auto prepare = row.prepare;
    row.prepare = [prepare, answers](Context& context) {
        static bool logOpen = false;
        if (!logOpen) {
            logOpen = true;
            const auto entry = reinterpret_cast<UINT(__stdcall*)(const wchar_t*, const wchar_t*)>(
                reinterpret_cast<void*>(GetProcAddress(context.module, "InstallFunc")));
            ASSERT_NE(entry, nullptr);
            entry(nullptr, nullptr);
        }
        prepare(context);
        Host* const host = TheHost();
        ASSERT_NE(host->window.Handle(), nullptr) << "no window can be made in this prefix";
        host->window.properties = answers;
        host->window.writes.clear();
        SetActiveWindow(host->window.Handle());
        host->bytesBefore = LogFileBytes();
    };
    row.call = [](Context& context) {
        const auto action = reinterpret_cast<UINT(__stdcall*)(MSIHANDLE)>(reinterpret_cast<void*>(context.entry));
        return action(0);
    };
    row.lines = [](Context&) { return FrameLinesFrom(TheHost()->bytesBefore); };
    return row;
}

std::string HostWrites()
{
    std::string names;
    for (const std::wstring& name : TheHost()->window.writes)
        names += (names.empty() ? "" : " ") + Utf8(name);
    return names.empty() ? kAbsent : names;
}

}  // namespace keltfaults
