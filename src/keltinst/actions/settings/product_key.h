// The product's own key under HKEY_LOCAL_MACHINE (default registry view), which
// holds its settings and the LogFile value.
#pragma once

namespace installer {

inline constexpr const wchar_t* kProductKeyPath = L"SOFTWARE\\Halvern\\Halvern Vorlix";

}  // namespace installer
