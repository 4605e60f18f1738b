// Packing of a braced product code into the form used in the installer's key names.
#pragma once

#include <string>
#include <string_view>

namespace keltinst::core {

// The eleven pieces of the braced code, each reversed, joined and upper-cased.
// Characters are not validated; a piece that reaches past the end is cut there.
std::wstring PackProductCode(std::wstring_view productCode);

// Length below which the last piece of a braced code starts past the end of the
// text: such a code has no packed form.
inline constexpr std::size_t kShortestPackableProductCode = 35;

}  // namespace keltinst::core
