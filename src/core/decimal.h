// Decimal text of installer properties and registry settings.
#pragma once

#include <cstdint>
#include <string_view>

namespace keltinst::core {

// The C library's wide-string-to-long conversion in base 10, for a 32-bit long:
// leading white space (space, tab, LF, VT, FF, CR) is skipped, then an optional
// sign, then digits up to the first other character. Text without digits gives
// 0; a number beyond the 32-bit range gives INT32_MAX or INT32_MIN.
std::int32_t ParseDecimalLong(std::wstring_view text);

}  // namespace keltinst::core
