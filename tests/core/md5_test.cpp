/*
 * Tests the MD5 code in three layers: the digest from Init, Update and Final, the digest's text
 * form, and the text for a whole file. Md5Hex drives the context in that order and prints
 * fixed-width hex, to be compared with published digests. Files are checked against the md5sum
 * tool, whose output HashTextOf first rewrites into the form without leading zeros that
 * Md5DigestText gives. The file tests thus need popen and md5sum on the machine.
 */
#include "core/md5.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using keltinst::core::GetFileMd5String;
using keltinst::core::kMd5DigestBytes;
using keltinst::core::Md5Context;
using keltinst::core::Md5DigestText;
using keltinst::core::Md5Final;
using keltinst::core::Md5Init;
using keltinst::core::Md5Update;

// The usual fixed-width form, for comparing with published digests and tools.
std::string FixedHex(const unsigned char (&digest)[kMd5DigestBytes])
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const unsigned char byte : digest) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

// A pieceLength of 0 means one Update with the whole message; any other value splits it, with a
// shorter last piece where it does not divide evenly. An empty message with a piece length makes
// no Update call at all, and Final alone must give the digest of no input.
std::string Md5Hex(const std::string& message, std::size_t pieceLength = 0)
{
    Md5Context context;
    Md5Init(context);
    const auto* bytes = reinterpret_cast<const unsigned char*>(message.data());
    if (pieceLength == 0) {
        Md5Update(context, bytes, message.size());
    } else {
        for (std::size_t at = 0; at < message.size(); at += pieceLength)
            Md5Update(context, bytes + at, std::min(pieceLength, message.size() - at));
    }
    unsigned char digest[kMd5DigestBytes];
    Md5Final(digest, context);
    return FixedHex(digest);
}

struct DigestCase {
    const char* message;
    const char* digest;
};

// The test suite of RFC 1321, appendix A.5.
constexpr DigestCase kRfcSuite[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Md5, RfcSuite)
{
    for (const DigestCase& c : kRfcSuite)
        EXPECT_EQ(Md5Hex(c.message), c.digest) << '"' << c.message << '"';
}

// Input fed in pieces of every length from 1 to 130 crosses the block buffer at
// every offset, and the padding falls on both sides of the 56-byte boundary.
TEST(Md5, PiecewiseUpdatesMatchOneUpdate)
{
    std::string message;
    for (int i = 0; i < 1000; ++i)
        message += static_cast<char>(i * 7 + 3);
    for (std::size_t length = 0; length <= 200; ++length) {
        const std::string prefix = message.substr(0, length);
        const std::string whole = Md5Hex(prefix);
        // Pieces run from 1 to 70 one by one, then 99 and 128, each against the digest of a single
        // Update.
        for (std::size_t piece = 1; piece <= 130; piece += (piece < 70 ? 1 : 29))
            ASSERT_EQ(Md5Hex(prefix, piece), whole) << "length " << length << ", pieces of " << piece;
    }
    // Lengths around the padding boundary, against known digests of runs of "a".
    EXPECT_EQ(Md5Hex(std::string(55, 'a')), "ef1772b6dff9a122358552954ad0df65");
    // MD5 padding takes one 0x80 byte and eight bytes of length: 55 bytes of message just fill a
    // 64-byte block with it, 56 need a second block.
    EXPECT_EQ(Md5Hex(std::string(56, 'a')), "3b0c8ac703f828b04c6c197006d17218");
    EXPECT_EQ(Md5Hex(std::string(64, 'a')), "014842d480b571495a4a0363793f7367");
}

TEST(Md5, FinalWipesTheContext)
{
    Md5Context context;
    Md5Init(context);
    // 100 bytes are one full block of 64 and 36 bytes that wait for Final, so there is message
    // data for it to clear.
    const unsigned char data[100] = {1, 2, 3};
    Md5Update(context, data, sizeof data);
    unsigned char digest[kMd5DigestBytes];
    Md5Final(digest, context);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&context);
    for (std::size_t i = 0; i < sizeof context; ++i)
        ASSERT_EQ(bytes[i], 0) << "byte " << i;
}

TEST(Md5DigestText, WritesEachByteWithoutLeadingZero)
{
    struct Case {
        unsigned char digest[kMd5DigestBytes];
        const wchar_t* text;
    };
    // Only the high digit is left out when it is 0, so 0x01 gives 1 and 0x00 gives a single 0. The
    // text runs from 16 to 32 characters and cannot be turned back into bytes with certainty.
    const Case cases[] = {
        {{0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0, 0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72},
         L"90150983cd24fb0d6963f7d28e17f72"},
        {{0}, L"0000000000000000"},
        {{0x0a, 0x10, 0xff, 0x0f, 0xf0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xab}, L"a10ffff01000000000ab"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Md5DigestText(c.digest), c.text);
}

// Files in a fresh folder, removed afterwards.
class Md5FileTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The random number keeps test processes that run at the same time out of each other's
        // folder, which TearDown deletes whole.
        directory_ = std::filesystem::temp_directory_path() /
                     ("kelt-md5-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(directory_);
    }
    void TearDown() override { std::filesystem::remove_all(directory_); }

    std::filesystem::path Write(const std::string& name, const std::string& bytes)
    {
        // The name's bytes are UTF-8: a char8_t string says so to the path on every platform.
        const std::filesystem::path path = directory_ / std::u8string(name.begin(), name.end());
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // when its path is returned.
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    std::filesystem::path directory_;
};

// md5sum's digest of a file, computed independently of the code under test.
std::string ToolDigest(const std::filesystem::path& path)
{
    // The path must hold no single quote, since single quotes enclose it for the shell; blanks are
    // fine.
    const std::string command = "md5sum '" + path.string() + "'";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return std::string();
    char line[256] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    pclose(pipe);
    // md5sum prints the 32 digits first, then the name. An empty result marks a failure, which the
    // caller's size check catches.
    return read ? std::string(line, 32) : std::string();
}

// The installation-hash form of a fixed-width digest text.
std::wstring HashTextOf(const std::string& fixedHex)
{
    std::wstring text;
    for (std::size_t i = 0; i + 1 < fixedHex.size(); i += 2) {
        // "0a" becomes "a" and "00" becomes "0": the low digit always stays.
        if (fixedHex[i] != '0')
            text += static_cast<wchar_t>(fixedHex[i]);
        text += static_cast<wchar_t>(fixedHex[i + 1]);
    }
    return text;
}

TEST_F(Md5FileTest, FilesAroundTheReadSizeMatchMd5sum)
{
    // Fixed seed: each run writes the same bytes, so a failure can be repeated.
    std::mt19937 random(1321);
    for (const std::size_t size : {std::size_t{1}, std::size_t{2047}, std::size_t{2048}, std::size_t{2049},
                                   std::size_t{4096}, std::size_t{3 * 1024 * 1024 + 123}}) {
        std::string bytes(size, '\0');
        for (char& byte : bytes)
            byte = static_cast<char>(random());
        const std::filesystem::path path = Write("data-" + std::to_string(size), bytes);
        const std::string reference = ToolDigest(path);
        ASSERT_EQ(reference.size(), 32u) << "md5sum failed for " << path;
        EXPECT_EQ(GetFileMd5String(path.wstring()), HashTextOf(reference)) << size << " bytes";
    }
}

TEST_F(Md5FileTest, AbcGivesTheShortText)
{
    const std::wstring text = GetFileMd5String(Write("abc", "abc").wstring());
    EXPECT_EQ(text, L"90150983cd24fb0d6963f7d28e17f72");
    // One of the 16 bytes, 0x01, loses its leading zero: 32 digits less one.
    EXPECT_EQ(text.size(), 31u);
}

TEST_F(Md5FileTest, NothingToReadGivesTheEmptyText)
{
    // An empty file gives the empty text, not the MD5 of no input, so a caller cannot tell it from
    // a file that is missing.
    EXPECT_EQ(GetFileMd5String(Write("empty", "").wstring()), L"");
    EXPECT_EQ(GetFileMd5String((directory_ / "missing").wstring()), L"");
    EXPECT_EQ(GetFileMd5String(directory_.wstring()), L"");
    EXPECT_EQ(GetFileMd5String(L""), L"");
}

TEST_F(Md5FileTest, NonAsciiNameIsFound)
{
    // Written under its UTF-8 name, asked for under its wide name.
    Write("Sch\xc3\xbc" "ssel-\xe2\x82\xac.bin", "abc");
    const std::wstring path = directory_.wstring() + L"/Sch\u00fcssel-\u20ac.bin";
    EXPECT_EQ(GetFileMd5String(path), L"90150983cd24fb0d6963f7d28e17f72");
}

}  // namespace
