// The cleanup's reading of a whole INF from arbitrary bytes, fed in pieces of a
// chosen size: the lines are those of the file read in one piece, none is longer
// than the line capacity, and a resolved field is the field itself or within the
// field capacity.
#include "core/inf_fields.h"
#include "core/inf_lines.h"
#include "core/inf_strings.h"
#include "fuzz_input.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<std::wstring> Lines(const std::uint8_t* data, std::size_t size, std::size_t piece)
{
    keltinst::core::InfLineReader reader;
    std::vector<std::wstring> lines;
    std::wstring_view line;
    for (std::size_t at = 0; at < size; at += piece) {
        reader.Feed(data + at, size - at < piece ? size - at : piece);
        while (reader.NextLine(line)) {
            if (line.size() > keltinst::core::InfLineReader::kLineCapacity)
                std::abort();
            lines.emplace_back(line);
        }
    }
    if (reader.FinishLine(line))
        lines.emplace_back(line);
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    keltfuzz::FuzzInput input(data, size);
    const std::size_t piece = 1 + input.Number(64);
    // The piece size took the first two bytes; the rest is the file.
    const std::size_t skipped = size < 2 ? size : 2;
    data += skipped;
    size -= skipped;

    const std::vector<std::wstring> lines = Lines(data, size, piece);
    if (lines != Lines(data, size, size + 1))
        std::abort();

    keltinst::core::InfStrings strings;
    for (const std::wstring& line : lines)
        strings.AddLine(line);
    std::vector<std::wstring> fields;
    for (const std::wstring& line : lines) {
        keltinst::core::WalkFilterLine(line, strings, fields,
                                       [&](const std::wstring& key, const std::wstring& value,
                                           const std::wstring& name) -> std::size_t {
                                           for (const std::wstring* resolved : {&key, &value, &name}) {
                                               if (resolved->size() > keltinst::core::InfStrings::kFieldCapacity &&
                                                   resolved->size() > line.size())
                                                   std::abort();
                                           }
                                           return key.size() % 6;
                                       });
        if (keltinst::core::IsServiceBinaryLine(line) &&
            keltinst::core::ServiceBinaryName(line, fields).find(L'\\') != std::wstring::npos)
            std::abort();
    }
    return 0;
}
