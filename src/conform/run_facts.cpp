/*
 * Collects the facts of a run from the module file, the system and the engine. ReadRunFacts calls
 * the helpers one after another, and none depends on another's result. A helper that cannot read
 * its fact returns an empty string instead of stopping the run, which leaves the wording of a gap
 * to the report.
 */
#include "run_facts.h"

#include "digest.h"
#include "platform.h"

#include "win32/handles.h"

#include <bcrypt.h>
#include <windows.h>

#include <cwchar>
#include <memory>
#include <new>

namespace keltconform {

namespace {

using keltinst::core::Engine;
using keltinst::win32::UniqueHkey;

// The version resource of a PE file is small; a larger one is not the kit's.
constexpr DWORD kVersionInfoMax = 64 * 1024;

// Wine's ntdll exports wine_get_version and the Windows one does not, so on Windows the lookup
// gives null and the result is empty.
std::wstring WineVersion()
{
    using WineGetVersion = const char*(__cdecl*)();
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const auto get = ntdll != nullptr
                         ? reinterpret_cast<WineGetVersion>(reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_version")))
                         : nullptr;
    const char* version = get != nullptr ? get() : nullptr;
    std::wstring text;
    // At most 64 characters are taken. The cast to unsigned char matters where char is signed: a
    // byte such as 0xE9 would be negative there, pass the test against 0x80 and be widened to a
    // wrong character instead of becoming '?'.
    for (std::size_t i = 0; version != nullptr && version[i] != '\0' && i < 64; ++i)
        text.push_back(static_cast<unsigned char>(version[i]) < 0x80 ? static_cast<wchar_t>(version[i]) : L'?');
    return text;
}

std::wstring WindowsBuild()
{
    // RtlGetVersion gives the build that GetVersionEx hides from a program
    // without a compatibility manifest.
    using RtlGetVersionCall = LONG(WINAPI*)(OSVERSIONINFOW*);
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const auto get = ntdll != nullptr ? reinterpret_cast<RtlGetVersionCall>(
                                            reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
                                      : nullptr;
    OSVERSIONINFOW info = {};
    // RtlGetVersion needs the structure's size set before the call; it returns zero on success.
    info.dwOSVersionInfoSize = sizeof info;
    if (get == nullptr || get(&info) != 0)
        return {};
    std::wstring text = std::to_wstring(info.dwMajorVersion) + L"." + std::to_wstring(info.dwMinorVersion) + L"." +
                        std::to_wstring(info.dwBuildNumber);
    HKEY raw = nullptr;
    // The update's revision is not in OSVERSIONINFOW, so it comes from the registry: 10.0.19045
    // with a UBR of 3803 gives 10.0.19045.3803. If it cannot be read, the three-part text stands.
    // KEY_WOW64_64KEY makes a 32-bit build read the 64-bit view too.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", 0,
                      KEY_QUERY_VALUE | KEY_WOW64_64KEY, &raw) == ERROR_SUCCESS) {
        const UniqueHkey key(raw);
        DWORD revision = 0;
        DWORD type = 0;
        DWORD size = sizeof revision;
        // The query succeeds for data of any type that fits in four bytes, so type and size are
        // checked before the number is used.
        if (RegQueryValueExW(key.get(), L"UBR", nullptr, &type, reinterpret_cast<BYTE*>(&revision), &size) ==
                ERROR_SUCCESS &&
            type == REG_DWORD && size == sizeof revision)
            text += L"." + std::to_wstring(revision);
    }
    return text;
}

std::wstring HostName()
{
    wchar_t name[256] = {};
    DWORD length = 256;
    if (GetComputerNameExW(ComputerNameDnsHostname, name, &length) && length > 0 && length < 256)
        return std::wstring(name, length);
    // The first call overwrote length, so the buffer's capacity is set again before the fallback
    // to the NetBIOS name. On success, length excludes the terminator.
    length = 256;
    return GetComputerNameW(name, &length) && length < 256 ? std::wstring(name, length) : std::wstring();
}

std::wstring UtcTimestamp()
{
    SYSTEMTIME now = {};
    GetSystemTime(&now);
    wchar_t text[32] = {};
    _snwprintf_s(text, 32, _TRUNCATE, L"%04u-%02u-%02uT%02u:%02u:%02u", now.wYear, now.wMonth, now.wDay, now.wHour,
                 now.wMinute, now.wSecond);
    return text;
}

}  // namespace

const wchar_t* KitVersion()
{
    return KELT_KIT_VERSION;
}

namespace {

// Each DWORD packs two 16-bit numbers, the high word first: 0x000C0005 and 0x00010000 give
// 12.5.1.0.
std::wstring FourNumbers(DWORD mostSignificant, DWORD leastSignificant)
{
    return std::to_wstring(HIWORD(mostSignificant)) + L"." + std::to_wstring(LOWORD(mostSignificant)) + L"." +
           std::to_wstring(HIWORD(leastSignificant)) + L"." + std::to_wstring(LOWORD(leastSignificant));
}

// The file's fixed version information, "file" or "product" version.
std::wstring ReadVersion(const std::wstring& path, bool product)
{
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0 || size > kVersionInfoMax)
        return {};
    // With nothrow, a failed allocation yields an empty version like the other failures, not an
    // exception.
    const std::unique_ptr<unsigned char[]> data(new (std::nothrow) unsigned char[size]);
    if (!data || !GetFileVersionInfoW(path.c_str(), 0, size, data.get()))
        return {};
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // VerQueryValueW points fixed into data instead of copying, so the numbers must be read while
    // data is alive. The length is checked before any field is touched.
    if (!VerQueryValueW(data.get(), L"\\", reinterpret_cast<void**>(&fixed), &length) || fixed == nullptr ||
        length < sizeof(VS_FIXEDFILEINFO) || fixed->dwSignature != 0xFEEF04BD)
        return {};
    return product ? FourNumbers(fixed->dwProductVersionMS, fixed->dwProductVersionLS)
                   : FourNumbers(fixed->dwFileVersionMS, fixed->dwFileVersionLS);
}

}  // namespace

std::wstring FileVersion(const std::wstring& path)
{
    return ReadVersion(path, false);
}

std::wstring ProductVersion(const std::wstring& path)
{
    return ReadVersion(path, true);
}

RunFacts ReadRunFacts(const std::wstring& modulePath, Engine engine)
{
    RunFacts facts;
    facts.kitVersion = KitVersion();
    facts.modulePath = modulePath;
    std::vector<unsigned char> digest;
    DWORD error = 0;
    // A failed digest leaves moduleSha256 empty, and the error code is not passed on.
    if (FileDigest(modulePath, BCRYPT_SHA256_ALGORITHM, digest, error))
        facts.moduleSha256 = HexDigits(digest);
    facts.moduleVersion = FileVersion(modulePath);
    facts.engine = EngineName(engine);
    // Wine reports its own version; otherwise the version of msi.dll in the system folder stands
    // for the engine.
    facts.engineVersion = engine == Engine::Wine ? WineVersion() : FileVersion(SystemFolder() + L"\\msi.dll");
    facts.windowsBuild = WindowsBuild();
    facts.hostname = HostName();
    facts.timestamp = UtcTimestamp();
    return facts;
}

}  // namespace keltconform
