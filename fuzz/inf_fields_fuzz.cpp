// SplitFields, CleanField and the filter-list edit on arbitrary lines and values:
// the fields join back to the line less a final separator or carriage return,
// cleaning never lengthens a field, and a written list is terminated and never
// holds the name.
#include "core/filter_list.h"
#include "core/inf_fields.h"
#include "core/text_case.h"
#include "fuzz_input.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    keltfuzz::FuzzInput input(data, size);
    const wchar_t separator = input.Number(2) == 0 ? L',' : L'=';
    const std::wstring line = input.ByteRest();

    std::vector<std::wstring> fields;
    keltinst::core::SplitFields(line, separator, fields);
    std::wstring joined;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i != 0)
            joined.push_back(separator);
        joined += fields[i];
        const std::wstring cleaned = keltinst::core::CleanField(fields[i]);
        if (cleaned.size() > fields[i].size() || cleaned.find(L'"') != std::wstring::npos)
            std::abort();
    }
    std::wstring expected = line;
    if (!expected.empty() && (expected.back() == separator || expected.back() == L'\r'))
        expected.pop_back();
    if (joined != expected)
        std::abort();

    const std::wstring_view name = keltinst::core::DriverFileName(line);
    if (keltinst::core::IsPlainFileName(name) &&
        (name.find_first_of(L"\\/:") != std::wstring_view::npos || name == L".."))
        std::abort();

    // The line as a registry value, edited for its first field as the name.
    std::vector<std::wstring> entries = keltinst::core::SplitFilterEntries(line.data(), line.size());
    const std::wstring filterName = fields.empty() ? std::wstring() : fields.front();
    keltinst::core::RemoveFilterName(entries, filterName);
    const std::wstring written = keltinst::core::JoinFilterEntries(entries);
    if (written.empty() || written.back() != L'\0' || written.size() > line.size() + 1)
        std::abort();
    for (const std::wstring& entry : keltinst::core::SplitFilterEntries(written.data(), written.size())) {
        if (!entry.empty() && keltinst::core::EqualsIgnoringCase(entry, filterName))
            std::abort();
    }
    return 0;
}
