// Turns fuzzer bytes into the inputs of core functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace keltfuzz {

// Consumes the input from the front: small numbers first, text last.
class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    // A number below limit (0 when the input is used up).
    std::uint32_t Number(std::uint32_t limit)
    {
        if (size_ == 0 || limit == 0)
            return 0;
        std::uint32_t value = 0;
        for (int i = 0; i < 2 && size_ > 0; ++i) {
            value = (value << 8) | *data_++;
            --size_;
        }
        return value % limit;
    }

    // The rest as UTF-16 code units, two bytes each (little-endian).
    std::wstring WideRest()
    {
        std::wstring text;
        for (; size_ >= 2; size_ -= 2, data_ += 2)
            text += static_cast<wchar_t>(data_[0] | (data_[1] << 8));
        return text;
    }

    // The rest as 8-bit characters, one byte each.
    std::wstring ByteRest()
    {
        std::wstring text(data_, data_ + size_);
        size_ = 0;
        return text;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

}  // namespace keltfuzz
