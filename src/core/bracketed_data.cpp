#include "core/bracketed_data.h"

#include <algorithm>

namespace keltinst::core {

void CopyTruncated(std::wstring_view text, wchar_t* target, std::uint32_t capacity)
{
    if (target == nullptr || capacity == 0)
        return;
    const std::size_t count = std::min<std::size_t>(text.size(), capacity - 1);
    std::copy_n(text.data(), count, target);
    target[count] = L'\0';
}

namespace {

// The characters after the "<" at open and before the ">" at close. A ">" that
// stands before the "<" closes nothing: the field then runs to the end of the data.
std::wstring_view FieldBetween(std::wstring_view data, std::size_t open, std::size_t close)
{
    const std::size_t begin = open + 1;
    if (close < begin)
        return data.substr(begin);
    return data.substr(begin, close - begin);
}

}  // namespace

int SplitBracketedPair(std::wstring_view data, wchar_t* first, std::uint32_t firstCapacity,
                       wchar_t* second, std::uint32_t secondCapacity)
{
    const std::size_t firstOpen = data.find(L'<');
    const std::size_t firstClose = data.find(L'>');
    if (firstOpen == std::wstring_view::npos || firstClose == std::wstring_view::npos)
        return 0;
    CopyTruncated(FieldBetween(data, firstOpen, firstClose), first, firstCapacity);

    if (second == nullptr)
        return 1;

    const std::size_t secondOpen = data.find(L'<', firstClose);
    if (secondOpen == std::wstring_view::npos)
        return 0;
    const std::size_t secondClose = data.find(L'>', secondOpen + 1);
    if (secondClose == std::wstring_view::npos)
        return 0;
    CopyTruncated(FieldBetween(data, secondOpen, secondClose), second, secondCapacity);
    return 1;
}

}  // namespace keltinst::core
