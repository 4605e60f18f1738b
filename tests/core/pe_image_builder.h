// A small PE32+ DLL image for the tests of what reads PE images.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kelttest {

// A small PE32+ DLL: headers, then one section at RVA 0x1000 (file offset
// 0x200) holding the export directory, the name pointers and the names.
struct ImageBuilder {
    std::vector<std::uint8_t> bytes;
    static constexpr std::uint32_t kPe = 0x80;
    static constexpr std::uint32_t kOptional = kPe + 24;
    static constexpr std::uint32_t kSectionTable = kOptional + 240;
    static constexpr std::uint32_t kRaw = 0x200;
    static constexpr std::uint32_t kRva = 0x1000;
    static constexpr std::uint32_t kDirectory = kRaw;         // export directory
    static constexpr std::uint32_t kPointers = kRaw + 0x40;  // name pointer array
    static constexpr std::uint32_t kStrings = kRaw + 0x100;  // the DLL name, then the names

    void Put16(std::size_t at, std::uint16_t v)
    {
        bytes[at] = v & 0xFF;
        bytes[at + 1] = v >> 8;
    }
    void Put32(std::size_t at, std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = (v >> (8 * i)) & 0xFF;
    }

    ImageBuilder(const std::string& dllName, const std::vector<std::string>& names, std::uint32_t sectionSize = 0x400)
    {
        bytes.assign(kRaw + sectionSize, 0);
        bytes[0] = 'M';
        bytes[1] = 'Z';
        Put32(0x3C, kPe);
        std::memcpy(&bytes[kPe], "PE\0\0", 4);
        Put16(kPe + 4, 0x8664);
        Put16(kPe + 6, 1);      // one section
        Put16(kPe + 20, 240);   // optional header size of PE32+
        Put16(kPe + 22, 0x2022);  // an executable, large-address-aware DLL
        Put16(kOptional, 0x20b);
        Put32(kOptional + 108, 16);  // data directories
        Put32(kOptional + 112, kRva);
        Put32(kOptional + 116, 0x300);
        std::memcpy(&bytes[kSectionTable], ".edata\0\0", 8);
        Put32(kSectionTable + 8, sectionSize);   // virtual size
        Put32(kSectionTable + 12, kRva);
        Put32(kSectionTable + 16, sectionSize);  // raw size
        Put32(kSectionTable + 20, kRaw);

        std::uint32_t at = kStrings;
        auto text = [&](const std::string& s) {
            const std::uint32_t rva = at - kRaw + kRva;
            std::memcpy(&bytes[at], s.c_str(), s.size() + 1);
            at += static_cast<std::uint32_t>(s.size()) + 1;
            return rva;
        };
        Put32(kDirectory + 12, text(dllName));
        Put32(kDirectory + 16, 1);
        Put32(kDirectory + 20, static_cast<std::uint32_t>(names.size()));
        Put32(kDirectory + 24, static_cast<std::uint32_t>(names.size()));
        Put32(kDirectory + 32, kPointers - kRaw + kRva);
        for (std::size_t i = 0; i < names.size(); ++i)
            Put32(kPointers + 4 * i, text(names[i]));
    }
};

}  // namespace kelttest
