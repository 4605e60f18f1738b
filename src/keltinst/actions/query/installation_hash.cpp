#include "actions/query/installation_hash.h"

#include "actions/query/query_result.h"
#include "core/md5.h"
#include "frame/custom_action.h"
#include "frame/buffers.h"
#include "frame/installer_log.h"
#include "frame/properties.h"

#include <string>

namespace installer {

namespace {

constexpr DWORD kHashPathChars = 512;

// The result text for a path: "MSI" for nothing named or nothing there; a
// directory or another path that exists goes on to the digest.
std::wstring InstallationHashOf(const wchar_t* path)
{
    if (path[0] == L'\0' || GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES)
        return L"MSI";
    return keltinst::core::GetFileMd5String(path);
}

// Returns 1 when HASH_VALUE was written.
UINT PublishInstallationHash(MSIHANDLE session)
{
    const WideBuffer path = AllocateWideBuffer(kHashPathChars);
    if (!path) {
        WriteInstallerLog(L"insufficient resources");
        return 0;
    }
    // A failed read leaves no path, whatever part of the value the installer put
    // into the buffer: a cut path would name another file.
    DWORD count = kHashPathChars;
    if (!GetInstallerProperty(session, lpHashValuePropertyName, path.get(), &count))
        path[0] = L'\0';
    path[kHashPathChars - 1] = L'\0';
    WriteInstallerLog(path.get());

    const std::wstring hash = InstallationHashOf(path.get());
    WriteInstallerLog(hash.c_str());
    return SetInstallerProperty(session, lpHashValuePropertyName, hash.c_str()) ? 1 : 0;
}

}  // namespace

}  // namespace installer

extern "C" UINT __stdcall MsiGetInstallationHash(MSIHANDLE session)
{
    using namespace installer;
    return RunCustomAction(session, QueryFrame(L"MsiGetInstallationHash"),
                           [&] { return QueryOutcome(PublishInstallationHash(session) != 0); });
}
