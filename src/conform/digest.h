// Digests of files by the system's own hash providers.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace keltconform {

// The digest of the file's bytes by algorithm (BCRYPT_MD5_ALGORITHM,
// BCRYPT_SHA256_ALGORITHM); false with the Win32 error or NTSTATUS.
bool FileDigest(const std::wstring& path, const wchar_t* algorithm, std::vector<unsigned char>& digest, DWORD& error);

// Two lower-case hex digits a byte.
std::wstring HexDigits(const std::vector<unsigned char>& bytes);

}  // namespace keltconform
