// The string keys of an INF's first [Strings] section and the substitution of
// %name% tokens in a field.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace keltinst::core {

class InfStrings {
public:
    // Characters of all keys and values kept together, and entries kept. Entries
    // beyond either are not kept: their tokens stay unresolved.
    static constexpr std::size_t kCapacity = 1u << 20;
    static constexpr std::size_t kEntryCapacity = 65536;
    // A field longer than this after substitution is left as it was.
    static constexpr std::size_t kFieldCapacity = 32768;

    // Takes every line of the INF in order and keeps the "key = value" lines of
    // the first section named "Strings" (any letter case). A value in double
    // quotes is taken up to its closing quote ("" stands for one quote); another
    // one up to a ";" comment, without the blanks around it.
    void AddLine(std::wstring_view line);

    // The field with every %name% token replaced by the value of the key name
    // (any letter case) and every %% by one %. A token without a key, a % without
    // its closing one, or a result longer than kFieldCapacity leave the whole
    // field as it is.
    std::wstring Resolve(std::wstring_view field) const;

    std::size_t size() const noexcept { return entries_.size(); }

private:
    enum class Place { Before, Inside, After };

    Place place_ = Place::Before;
    std::size_t kept_ = 0;
    // By upper-cased key; the first of equal keys is kept.
    std::map<std::wstring, std::wstring, std::less<>> entries_;
};

}  // namespace keltinst::core
