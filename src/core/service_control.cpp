/*
 * Assembles a quoted command line in a caller-supplied buffer and classifies Windows service error
 * codes for the caller. BuildQuotedCommandLine checks its path with IsQuotablePath; the two error
 * tests stand alone and keep no state.
 */
#include "core/service_control.h"

#include <algorithm>

namespace keltinst::core {

namespace {

constexpr std::uint32_t kErrorServiceCannotAcceptControl = 1061;
constexpr std::uint32_t kErrorServiceNotActive = 1062;
constexpr std::uint32_t kServiceStopPending = 3;
constexpr std::uint32_t kErrorServiceDoesNotExist = 1060;
constexpr std::uint32_t kErrorInvalidName = 123;

}  // namespace

bool IsQuotablePath(std::wstring_view path)
{
    return path.find(L'"') == std::wstring_view::npos;
}

bool BuildQuotedCommandLine(std::wstring_view path, std::wstring_view arguments, wchar_t* target,
                            std::size_t capacity)
{
    if (target == nullptr || capacity == 0)
        return false;
    // Filling first leaves an empty string on the failures below and supplies the terminator,
    // which no later line writes.
    std::fill(target, target + capacity, L'\0');
    if (!IsQuotablePath(path))
        return false;

    // Two quotes, the space and the terminator.
    constexpr std::size_t kFrameChars = 4;
    // Each size is checked alone first, so the sum cannot wrap.
    if (path.size() >= capacity || arguments.size() >= capacity ||
        path.size() + arguments.size() + kFrameChars > capacity)
        return false;

    // An 8-character path with 2 characters of arguments needs 8 + 2 + 4 = 14: 13 are written and
    // the last stays zero.
    wchar_t* out = target;
    *out++ = L'"';
    out = std::copy(path.begin(), path.end(), out);
    *out++ = L'"';
    *out++ = L' ';
    std::copy(arguments.begin(), arguments.end(), out);
    return true;
}

bool IsAcceptedStopFailure(std::uint32_t error, std::uint32_t currentState)
{
    return error == kErrorServiceNotActive ||
           (error == kErrorServiceCannotAcceptControl && currentState == kServiceStopPending);
}

bool IsAbsentServiceError(std::uint32_t error)
{
    return error == kErrorServiceDoesNotExist || error == kErrorInvalidName;
}

}  // namespace keltinst::core
