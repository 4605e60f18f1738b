/*
 * Calls the MsiGetInstallationHash action on real files and checks the text it leaves in the same
 * property that carried the path in. RunHash makes the round trip in a session of its own: set the
 * path, call the action, read back property and log lines. Expected digests are literals for tiny
 * inputs, or come from PlatformHashText, an independent MD5 over the bytes that PatternBytes made.
 * The checks tell three outcomes apart: a digest, the empty text, and "MSI" where there is no
 * usable path or no such file.
 */
#include "actions/query/installation_hash.h"
#include "common/test_handles.h"
#include "common/installer_session.h"
#include "common/log_lines.h"
#include "common/test_files.h"

#include <wincrypt.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kelttest::Describe;
using kelttest::InstallerSession;
using kelttest::Narrow;
using kelttest::TempDirectory;

// The platform's own MD5 (CryptoAPI), in the installation hash's text form.
std::wstring PlatformHashText(const std::string& bytes)
{
    HCRYPTPROV provider = 0;
    HCRYPTHASH hash = 0;
    std::wstring text;
    if (!CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT))
        return text;
    BYTE digest[16] = {};
    DWORD size = sizeof digest;
    // Any failing step ends the chain before a digit is added, so the caller gets the empty text.
    if (CryptCreateHash(provider, CALG_MD5, 0, 0, &hash) &&
        CryptHashData(hash, reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()), 0) &&
        CryptGetHashParam(hash, HP_HASHVAL, digest, &size, 0)) {
        for (const BYTE byte : digest) {
            wchar_t digits[3];
            // "%x" does not pad, so a byte below 0x10 gives one digit: the digest of "abc" starts
            // with the bytes 90 01 50 and its text with "90150", 31 characters in all. Padding
            // here would break the match with the action.
            _snwprintf_s(digits, 3, _TRUNCATE, L"%x", byte);
            text += digits;
        }
    }
    if (hash != 0)
        CryptDestroyHash(hash);
    CryptReleaseContext(provider, 0);
    return text;
}

// Repeatable pseudo-random bytes: the unsigned state wraps without undefined behaviour, and the
// byte comes from bits 16 to 23 because the low bits of such a generator repeat quickly.
std::string PatternBytes(std::size_t size)
{
    std::string bytes(size, '\0');
    unsigned state = 12345;
    for (char& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<char>(state >> 16);
    }
    return bytes;
}

struct HashRun {
    UINT result;
    std::wstring hash;
    std::vector<std::wstring> lines;
};

HashRun RunHash(const std::wstring& path)
{
    InstallerSession session;
    session.SetProperty(installer::lpHashValuePropertyName, path);
    // Keeps an error code left by the session setup from carrying over into the action.
    SetLastError(0);
    const UINT result = MsiGetInstallationHash(session.Handle());
    return {result, session.Property(installer::lpHashValuePropertyName), session.Lines()};
}

TEST(MsiGetInstallationHash, ResultTextByWhatThePathNames)
{
    TempDirectory folder;
    ASSERT_TRUE(kelttest::WriteFileBytes(folder.File(L"abc.bin"), "abc"));
    ASSERT_TRUE(kelttest::WriteFileBytes(folder.File(L"empty.bin"), ""));
    // The length is given explicitly, since a "\0" literal would convert to an empty string.
    ASSERT_TRUE(kelttest::WriteFileBytes(folder.File(L"zero.bin"), std::string(1, '\0')));
    const std::string block = PatternBytes(2048);
    ASSERT_TRUE(kelttest::WriteFileBytes(folder.File(L"block.bin"), block));

    struct Case {
        std::wstring path;
        std::wstring hash;
    };
    // A folder and an empty file exist but give the empty text, while an empty path or a missing
    // file gives "MSI". The result is 0 in all cases, so only the property tells them apart.
    const Case cases[] = {
        {L"", L"MSI"},
        {folder.File(L"missing.bin"), L"MSI"},
        {folder.File(L"missing\\deeper.bin"), L"MSI"},
        {folder.Path(), L""},
        {folder.File(L"empty.bin"), L""},
        {folder.File(L"abc.bin"), L"90150983cd24fb0d6963f7d28e17f72"},
        {folder.File(L"zero.bin"), L"93b885adfeda089cdf634904fd59f71"},
        {folder.File(L"block.bin"), PlatformHashText(block)},
    };
    for (const Case& c : cases) {
        const HashRun run = RunHash(c.path);
        EXPECT_EQ(run.result, 0u) << Narrow(c.path);
        EXPECT_EQ(run.hash, c.hash) << Narrow(c.path) << "\n" << Describe(run.lines);
    }
}

TEST(MsiGetInstallationHash, FileOfSomeMegabytesMatchesThePlatformDigest)
{
    TempDirectory folder;
    // The size is 2561 blocks of 2048 bytes plus one byte, so the data does not end on a block
    // boundary.
    const std::string bytes = PatternBytes(5 * 1024 * 1024 + 2049);
    ASSERT_TRUE(kelttest::WriteFileBytes(folder.File(L"large.bin"), bytes));
    const std::wstring expected = PlatformHashText(bytes);
    // Sixteen bytes give at least one digit each. A shorter text means that the platform hash
    // failed, and an empty one could match an action that read nothing.
    ASSERT_GE(expected.size(), 16u);
    EXPECT_EQ(RunHash(folder.File(L"large.bin")).hash, expected);
}

TEST(MsiGetInstallationHash, LogsFramePathResultAndPropertyTrail)
{
    TempDirectory folder;
    const std::wstring path = folder.File(L"abc.bin");
    ASSERT_TRUE(kelttest::WriteFileBytes(path, "abc"));
    const HashRun run = RunHash(path);
    ASSERT_EQ(run.result, 0u);
    // The path appears twice: first as the value in the property trail, then as the action's own
    // line, at index 4, which OverlongPathsGiveMsi also reads.
    const std::vector<std::wstring> expected = {
        L"MsiGetInstallationHash: ->",
        L"### GetInstallerProperty (Name, Value):",
        L"HASH_VALUE",
        path,
        path,
        L"90150983cd24fb0d6963f7d28e17f72",
        L"### SetInstallerProperty (Name, Value):",
        L"HASH_VALUE",
        L"90150983cd24fb0d6963f7d28e17f72",
        L"### success ###",
        L"MsiGetInstallationHash: <-",
    };
    EXPECT_EQ(run.lines, expected) << Describe(run.lines);
}

// A file held open without read sharing exists but cannot be opened: the empty text.
TEST(MsiGetInstallationHash, FileThatCannotBeOpenedGivesTheEmptyText)
{
    TempDirectory folder;
    const std::wstring path = folder.File(L"locked.bin");
    ASSERT_TRUE(kelttest::WriteFileBytes(path, "abc"));
    // Share mode 0 makes other opens for reading fail while this handle lives, so it must stay
    // open across RunHash.
    kelttest::UniqueFile lock(CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(lock);
    const HashRun run = RunHash(path);
    lock.reset();
    EXPECT_EQ(run.result, 0u);
    EXPECT_EQ(run.hash, L"") << Describe(run.lines);
}

// The path buffer holds 511 characters and its terminator. A longer value fails
// the read, which leaves no path ("MSI"), also when the 511 characters that the
// installer puts into the buffer name a file that exists.
TEST(MsiGetInstallationHash, OverlongPathsGiveMsi)
{
    TempDirectory folder;
    std::wstring existing = folder.Path();
    // Each round adds 201 characters. From a 60-character folder the path grows to 261 and 462,
    // the backslash makes 463, and 48 letters fill it up to 511. Stopping at 301 or more keeps the
    // file name below 210 characters.
    while (existing.size() < 511 - 210) {
        existing += L"\\" + std::wstring(200, L'd');
        ASSERT_TRUE(CreateDirectoryW(existing.c_str(), nullptr)) << GetLastError();
    }
    existing += L"\\";
    existing += std::wstring(511 - existing.size(), L'f');
    ASSERT_EQ(existing.size(), 511u);
    ASSERT_TRUE(kelttest::WriteFileBytes(existing, "abc"));
    // Shows that the full 511 characters still work, so the "MSI" results below come from the
    // longer values.
    ASSERT_EQ(RunHash(existing).hash, L"90150983cd24fb0d6963f7d28e17f72");

    struct Case {
        std::wstring path;
        std::wstring logged;  // the path as the action logs it
    };
    // The third path has 3 + 508 = 511 characters: it is read and logged whole, and gives "MSI"
    // only because no such file exists. The fourth has 512 and is logged as empty.
    const Case cases[] = {
        {existing + L".bak", L""},
        {existing + std::wstring(1500, L'x'), L""},
        {L"C:\\" + std::wstring(508, L'x'), L"C:\\" + std::wstring(508, L'x')},
        {L"C:\\" + std::wstring(509, L'x'), L""},
    };
    for (const Case& c : cases) {
        const HashRun run = RunHash(c.path);
        EXPECT_EQ(run.result, 0u) << c.path.size();
        EXPECT_EQ(run.hash, L"MSI") << c.path.size();
        ASSERT_GE(run.lines.size(), 5u);
        EXPECT_EQ(kelttest::WithoutLastErrorSuffix(run.lines[4]), c.logged) << c.path.size();
    }
}

// A handle that is no session makes the write fail: the action must not report
// success, and the result is the thread's error code after the end line.
TEST(MsiGetInstallationHash, FailedWriteFailsTheAction)
{
    InstallerSession session;  // keeps the engine initialised in this process
    for (const DWORD lastError : {DWORD{0}, DWORD{5}}) {
        SetLastError(lastError);
        const UINT result = MsiGetInstallationHash(0xDEAD);
        // Must be read directly after the action, before test output can change the thread's error
        // code.
        const DWORD afterwards = GetLastError();
        EXPECT_NE(result, 0u) << "last error before " << lastError;
        if (afterwards != 0)
            EXPECT_EQ(result, afterwards);
        else
            EXPECT_EQ(result, static_cast<UINT>(ERROR_INSTALL_FAILURE));
        std::printf("last error %lu before, %lu after: result %u\n", lastError, afterwards, result);
    }
}

}  // namespace
