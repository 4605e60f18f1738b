#include "actions/system/windows_version.h"

#include "core/decimal.h"
#include "core/windows_version.h"
#include "frame/custom_action.h"
#include "frame/bounded_format.h"
#include "frame/buffers.h"
#include "frame/installer_log.h"
#include "frame/properties.h"

#include <msiquery.h>

#include <cwchar>
#include <iterator>
#include <memory>
#include <new>
#include <string>

namespace installer {

namespace {

constexpr std::size_t kNumberChars = 512;

// Reads the last error itself, so it must be called directly after the failing call, before
// anything else can change that code. The format has to take an int and then an unsigned long.
void LogDetectionError(const wchar_t* format, int lineNumber)
{
    WriteInstallerLogFormat(kLineChars, format, lineNumber, static_cast<unsigned long>(GetLastError()));
}

// The version number as decimal text, stored straight through the installer.
UINT StoreVersionNumber(MSIHANDLE session, const wchar_t* name, std::uint32_t number)
{
    // Far more room than needed: the largest 32-bit number, 4294967295, has 10 digits.
    wchar_t text[kNumberChars] = {};
    FormatInto(text, kNumberChars, L"%u", static_cast<unsigned int>(number));
    return MsiSetPropertyW(session, name, text);
}

// A range bound: the property's decimal text, or nothing when it cannot be read.
std::optional<std::int32_t> ReadVersionBound(MSIHANDLE session, const wchar_t* name, wchar_t* buffer)
{
    // Set anew for each read, since the call receives its address along with the buffer. The
    // buffer must hold kVersionWorkBufferChars characters.
    DWORD count = kVersionWorkBufferChars;
    if (!GetInstallerProperty(session, name, buffer, &count))
        return std::nullopt;
    return keltinst::core::ParseDecimalLong(buffer);
}

struct CheckOutcome {
    bool passed;
    std::uint32_t number;  // stored in InvalidProductVersion when the check fails
};

// One buffer serves both bounds and the detection. That works because each bound has become a
// number before the next step overwrites the text.
CheckOutcome CheckSupportedVersion(MSIHANDLE session)
{
    const WideBuffer buffer = AllocateWideBuffer(kVersionWorkBufferChars);
    if (!buffer) {
        WriteInstallerLogFormat(kLineChars, L"### error lpBuffer allocation falied %d 0x%08lx ###", __LINE__,
                                static_cast<unsigned long>(GetLastError()));
        // Number 0 marks a check that failed before any version was compared; the caller then
        // stores "0" in InvalidProductVersion.
        return CheckOutcome{false, 0};
    }

    const std::optional<std::int32_t> minimum =
        ReadVersionBound(session, lpSupportedVersionNTMinPropertyName, buffer.get());
    if (!minimum) {
        WriteInstallerLogFormat(kLineChars, L"### error get lpSupportedVersionNTMinPropertyName failed %d ###",
                                __LINE__);
        return CheckOutcome{false, 0};
    }
    // Both bounds are required: with the minimum read but no maximum, the check fails without
    // looking at the version.
    const std::optional<std::int32_t> maximum =
        ReadVersionBound(session, lpSupportedVersionNTMaxPropertyName, buffer.get());
    if (!maximum) {
        WriteInstallerLogFormat(kLineChars, L"### error get lpSupportedVersionNTMaxPropertyName failed %d ###",
                                __LINE__);
        return CheckOutcome{false, 0};
    }

    // A version that cannot be determined does not fail the check.
    const std::optional<std::uint32_t> version = DetectWindowsVersion(buffer.get(), kVersionWorkBufferChars);
    if (!version)
        return CheckOutcome{true, 0};

    WriteInstallerLogFormat(kLineChars, L"### check version %d >= %d and %d <= %d ###", static_cast<int>(*version),
                            static_cast<int>(*minimum), static_cast<int>(*version), static_cast<int>(*maximum));
    if (!keltinst::core::IsVersionInRange(*version, *minimum, *maximum)) {
        WriteInstallerLogFormat(kLineChars, L"### error version check failed %d ###", __LINE__);
        // The rejected version travels with the failure, so the property can name it.
        return CheckOutcome{false, *version};
    }
    WriteInstallerLogFormat(kLineChars, L"### version check success %d ###", __LINE__);
    return CheckOutcome{true, 0};
}

// The version number, or 0 when it cannot be determined.
std::uint32_t DetectOwnVersionNumber()
{
    // A failed allocation and a failed detection both end in 0, so the caller cannot tell them
    // apart.
    const WideBuffer buffer = AllocateWideBuffer(kVersionWorkBufferChars);
    if (!buffer)
        return 0;
    const std::optional<std::uint32_t> version = DetectWindowsVersion(buffer.get(), kVersionWorkBufferChars);
    if (!version)
        return 0;
    WriteInstallerLogFormat(kLineChars, L"### detected version %d ###", static_cast<int>(*version));
    return *version;
}

}  // namespace

std::optional<std::uint32_t> DetectWindowsVersion(wchar_t* workBuffer, DWORD capacity)
{
    // A system folder longer than the buffer would leave only part of it there:
    // that is as undetermined as a failed expansion.
    const DWORD expanded = ExpandEnvironmentStringsW(L"%SystemRoot%", workBuffer, capacity);
    if (expanded > capacity) {
        // Only the size says the buffer was too small: some versions of the platform
        // set no last error for it, and an error line must not read 0.
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
    }
    // The path is built on the stack: with the heap exhausted the detection
    // still reads the version or reports why it cannot.
    constexpr wchar_t kNtdllSuffix[] = L"\\System32\\ntdll.dll";
    wchar_t path[kVersionWorkBufferChars + sizeof kNtdllSuffix / sizeof kNtdllSuffix[0]];
    const bool pathTooLong = expanded != 0 && expanded <= capacity &&
                             wcslen(workBuffer) + wcslen(kNtdllSuffix) >= std::size(path);
    if (pathTooLong)
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
    if (expanded == 0 || expanded > capacity || pathTooLong) {
        LogDetectionError(L"### error ExpandEnvironmentStrings() %d failed 0x%08lx ###", __LINE__);
        return std::nullopt;
    }
    FormatInto(path, std::size(path), L"%ls%ls", workBuffer, kNtdllSuffix);

    const DWORD blockSize = GetFileVersionInfoSizeW(path, nullptr);
    if (blockSize == 0) {
        LogDetectionError(L"### error GetFileVersionInfoSize() %d failed 0x%08lx ###", __LINE__);
        return std::nullopt;
    }
    const std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[blockSize]());
    if (!block || !GetFileVersionInfoW(path, 0, blockSize, block.get())) {
        LogDetectionError(L"### error GetFileVersionInfo() %d failed 0x%08lx ###", __LINE__);
        return std::nullopt;
    }

    void* rootValue = nullptr;
    UINT rootLength = 0;
    VerQueryValueW(block.get(), L"\\", &rootValue, &rootLength);
    // A root value shorter than the fixed file information would be read past its end.
    if (rootLength == 0 || rootValue == nullptr || rootLength < sizeof(VS_FIXEDFILEINFO)) {
        LogDetectionError(L"### error VerQueryValue() %d failed 0x%08lx ###", __LINE__);
        return std::nullopt;
    }
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(rootValue);
    const keltinst::core::ProductVersion version =
        keltinst::core::SplitProductVersion(fixed->dwProductVersionMS, fixed->dwProductVersionLS);

    WriteInstallerLogFormat(kLineChars, L"### detected version %d.%d.%d %d ###", version.major, version.minor,
                            version.build, version.revision);
    return keltinst::core::WindowsVersionNumber(version);
}

}  // namespace installer

extern "C" UINT __stdcall MsiCheckSupportedVersion(MSIHANDLE session)
{
    using namespace installer;
    // The log shows this action as MsiBuildVersionNT, not under its exported name.
    return RunCustomAction(session, StartEndFrame(L"MsiBuildVersionNT", ERROR_SUCCESS), [&] {
        const CheckOutcome outcome = CheckSupportedVersion(session);
        if (!outcome.passed) {
            // Written only after a failed check; a passed one leaves the property as it was.
            const UINT rc = StoreVersionNumber(session, lpInvalidProductVersionPropertyName, outcome.number);
            WriteInstallerLogFormat(kLineChars, L"### set InvalidProductVersion failed %d 0x%08lx ###", __LINE__,
                                    static_cast<unsigned long>(rc));
        }
        // A failed check does not stop the installation here: the verdict is in the property, and
        // acting on it is left to whoever reads that.
        return UINT{ERROR_SUCCESS};
    });
}

extern "C" UINT __stdcall MsiDetectWindowVersionAndSetOwnVersionNT(MSIHANDLE session)
{
    using namespace installer;
    // The result line below takes the place of an end line.
    ActionFrame frame = StartEndFrame(L"MsiDetectWindowVersionAndSetOwnVersionNT", ERROR_INSTALL_FAILURE);
    frame.endFormat = nullptr;
    return RunCustomAction(session, frame, [&] {
        // An undetermined version is stored as "0" and does not fail the action; only a failure to
        // set the property does, through rc.
        const UINT rc = StoreVersionNumber(session, lpOwnVersionNTPropertyName, DetectOwnVersionNumber());
        WriteInstallerLogFormat(kLineChars, L"### MsiDetectWindowVersionAndSetOwnVersionNT %d 0x%08lx ###", __LINE__,
                                static_cast<unsigned long>(rc));
        return rc;
    });
}
