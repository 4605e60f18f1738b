/*
 * Computes a file's digest with a CNG provider chosen by name and writes bytes as hex digits. In
 * FileDigest each CNG step runs only while status is not negative, so the first failure skips the
 * rest and reaches the one exit that clears the digest and reports it.
 */
#include "digest.h"

#include "win32/handles.h"

#include <bcrypt.h>

namespace keltconform {

using keltinst::win32::UniqueAlgorithm;
using keltinst::win32::UniqueFile;
using keltinst::win32::UniqueHash;

bool FileDigest(const std::wstring& path, const wchar_t* algorithmName, std::vector<unsigned char>& digest, DWORD& error)
{
    digest.clear();
    // Shared for reading only: while the file is hashed nobody can open it for writing.
    UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) {
        error = GetLastError();
        return false;
    }
    UniqueAlgorithm algorithm;
    UniqueHash hash;
    NTSTATUS status = BCryptOpenAlgorithmProvider(algorithm.put(), algorithmName, nullptr, 0);
    DWORD length = 0;
    ULONG got = 0;
    if (status >= 0)
        status = BCryptGetProperty(algorithm.get(), BCRYPT_HASH_LENGTH, reinterpret_cast<PUCHAR>(&length),
                                   sizeof length, &got, 0);
    if (status >= 0)
        status = BCryptCreateHash(algorithm.get(), hash.put(), nullptr, 0, nullptr, 0, 0);
    static constexpr DWORD kPiece = 64 * 1024;
    std::vector<unsigned char> piece(kPiece);
    while (status >= 0) {
        DWORD read = 0;
        // A failed read leaves with the Win32 error; digest is still empty, as it gets its size
        // after the last piece.
        if (!ReadFile(file.get(), piece.data(), kPiece, &read, nullptr)) {
            error = GetLastError();
            return false;
        }
        // No bytes read is the end of the file; an empty file gets the digest of no input.
        if (read == 0)
            break;
        status = BCryptHashData(hash.get(), piece.data(), read, 0);
    }
    if (status >= 0 && (length == 0 || length > 64))
        status = static_cast<NTSTATUS>(0xC0000001L);  // STATUS_UNSUCCESSFUL: no digest of a known size
    if (status >= 0) {
        digest.resize(length);
        status = BCryptFinishHash(hash.get(), digest.data(), length, 0);
    }
    if (status < 0) {
        digest.clear();
        error = static_cast<DWORD>(status);
        return false;
    }
    return true;
}

std::wstring HexDigits(const std::vector<unsigned char>& bytes)
{
    static constexpr wchar_t kHex[] = L"0123456789abcdef";
    std::wstring text;
    for (unsigned char byte : bytes) {
        // The high four bits come first: 0x0A gives "0a".
        text.push_back(kHex[byte >> 4]);
        text.push_back(kHex[byte & 15]);
    }
    return text;
}

}  // namespace keltconform
