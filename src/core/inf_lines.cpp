/*
 * Turns bytes that arrive in pieces into lines collected in one reused buffer. The caller repeats
 * Feed and then NextLine until it returns false, and calls FinishLine after the last piece. The
 * first one or two bytes settle the encoding; from then on NextLine builds characters and Take
 * stores them or reports a line end. A half-read character and an unfinished line stay in members,
 * so both may straddle two pieces.
 */
#include "core/inf_lines.h"

namespace keltinst::core {

void InfLineReader::Feed(const unsigned char* data, std::size_t size) noexcept
{
    data_ = data;
    // A null pointer counts as no bytes, so NextLine never reads through it.
    size_ = data != nullptr ? size : 0;
    position_ = 0;
}

void InfLineReader::StartLine()
{
    line_.clear();
    overlong_ = false;
    lineDone_ = false;
}

bool InfLineReader::Take(wchar_t c)
{
    if (c == L'\n') {
        lineDone_ = true;
        if (!overlong_)
            return true;
        // An overlong line is dropped here and the buffer restarted, so NextLine simply reads on
        // into the following line.
        StartLine();
        return false;
    }
    if (line_.size() < kLineCapacity)
        line_.push_back(c);
    else
        overlong_ = true;
    return false;
}

bool InfLineReader::NextLine(std::wstring_view& line)
{
    // Emptying waits until this call because the view handed out last time points into line_.
    if (lineDone_)
        StartLine();
    while (position_ < size_) {
        const unsigned char byte = data_[position_++];
        bool ended = false;
        switch (encoding_) {
        case Encoding::Unknown:
            if (byte == 0xFF) {
                encoding_ = Encoding::MaybeMark;
                pendingMarkByte_ = true;
                continue;
            }
            encoding_ = Encoding::Bytes;
            ended = Take(static_cast<wchar_t>(byte));
            break;
        case Encoding::MaybeMark:
            pendingMarkByte_ = false;
            if (byte == 0xFE) {
                encoding_ = Encoding::Utf16;
                continue;
            }
            encoding_ = Encoding::Bytes;
            // The byte held back was ordinary text, so it goes in first to keep the order; it is
            // no line feed, so the result does not matter.
            Take(static_cast<wchar_t>(0xFF));
            ended = Take(static_cast<wchar_t>(byte));
            break;
        case Encoding::Bytes:
            ended = Take(static_cast<wchar_t>(byte));
            break;
        case Encoding::Utf16:
            if (!lowBytePending_) {
                lowByte_ = byte;
                lowBytePending_ = true;
                continue;
            }
            lowBytePending_ = false;
            // The low byte comes first: 0x41 then 0x00 gives 0x0041.
            ended = Take(static_cast<wchar_t>(lowByte_ | (static_cast<unsigned>(byte) << 8)));
            break;
        }
        if (ended) {
            line = line_;
            return true;
        }
    }
    return false;
}

bool InfLineReader::FinishLine(std::wstring_view& line)
{
    if (lineDone_)
        StartLine();
    if (pendingMarkByte_) {
        pendingMarkByte_ = false;
        encoding_ = Encoding::Bytes;
        Take(static_cast<wchar_t>(0xFF));
    }
    lowBytePending_ = false;
    // A repeated call then starts from an empty line and returns false.
    lineDone_ = true;
    if (overlong_ || line_.empty())
        return false;
    line = line_;
    return true;
}

}  // namespace keltinst::core
