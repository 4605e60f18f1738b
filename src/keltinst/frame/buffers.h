// Heap buffers of fixed capacity. They come from new (std::nothrow) so that the
// actions' "insufficient resources" paths are real; the content starts zeroed.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

namespace installer {

using WideBuffer = std::unique_ptr<wchar_t[]>;

// Standard capacity of a property value or custom-action argument.
inline constexpr std::size_t kStandardBufferChars = 261;

inline WideBuffer AllocateWideBuffer(std::size_t characters)
{
    return WideBuffer(new (std::nothrow) wchar_t[characters]());
}

}  // namespace installer
