// The lines of an INF file as wide text, read from its bytes in pieces of any
// size: UTF-16LE when the file starts with its byte-order mark, otherwise one
// character per byte. Memory stays within one line's capacity.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace keltinst::core {

class InfLineReader {
public:
    // The characters one line may hold, its line feed not counted. A longer line
    // is passed over whole.
    static constexpr std::size_t kLineCapacity = 32768;

    // The next bytes of the file. They are read by NextLine and must stay valid
    // until it returns false.
    void Feed(const unsigned char* data, std::size_t size) noexcept;

    // The next complete line of what was fed, without its line feed (a carriage
    // return before it stays). The view is valid until the next call. False when
    // the bytes fed so far hold no further line end.
    bool NextLine(std::wstring_view& line);

    // At the end of the file: the last line when the file does not end with a
    // line feed and that line is not empty. A lone byte after the last UTF-16
    // character is dropped.
    bool FinishLine(std::wstring_view& line);

    // Whether the file started with the UTF-16LE byte-order mark.
    bool IsUtf16() const noexcept { return encoding_ == Encoding::Utf16; }

private:
    enum class Encoding { Unknown, MaybeMark, Bytes, Utf16 };

    // Adds one character; true when it ended a line that is to be handed out.
    bool Take(wchar_t c);
    void StartLine();

    Encoding encoding_ = Encoding::Unknown;
    const unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t position_ = 0;
    bool lowBytePending_ = false;
    unsigned char lowByte_ = 0;
    bool pendingMarkByte_ = false;  // 0xFF seen first, not yet known to start the mark
    bool lineDone_ = false;         // the last line handed out is to be emptied
    bool overlong_ = false;
    std::wstring line_;
};

}  // namespace keltinst::core
