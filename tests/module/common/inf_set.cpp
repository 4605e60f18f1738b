/*
 * Fills a temporary folder with INF files made from templates, so that tests can install from them
 * without disturbing each other. The constructor derives a tag and a service name from the
 * folder's name and puts them into the templates. The same tag then names the registry key and the
 * target folder, which the accessors look up and the destructor deletes.
 */
#include "common/inf_set.h"

#include <cwctype>
#include <string>
#include <vector>

namespace kelttest {

namespace {

const wchar_t* const kTemplateNames[] = {L"service.inf", L"included.inf", L"plain.inf", L"reboot.inf",
                                         L"nodefault.inf", L"notinf.inf",   L"payload.txt"};

void ReplaceAll(std::wstring& text, const std::wstring& from, const std::wstring& to)
{
    // The search goes on behind the inserted text, so a replacement that contains the placeholder
    // is not expanded again.
    for (std::size_t at = text.find(from); at != std::wstring::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

std::wstring WindowsDirectory()
{
    wchar_t path[MAX_PATH] = {};
    GetWindowsDirectoryW(path, MAX_PATH);
    return path;
}

}  // namespace

InfSet::InfSet()
{
    const std::wstring path = folder_.Path();
    tag_ = path.substr(path.find_last_of(L'\\') + 1);
    serviceName_ = L"kdi" + tag_;
    // Only the service name is cleaned, since it also serves as a file name and goes into the
    // INFs; the tag keeps the folder's spelling.
    for (wchar_t& c : serviceName_)
        if (!std::iswalnum(c))
            c = L'x';

    const std::wstring templates = EnvironmentPath(L"KELT_SOURCE") + L"\\tests\\fixtures\\driver_infs\\";
    const std::wstring binary = folder_.File(serviceName_ + L".exe");
    for (const wchar_t* name : kTemplateNames) {
        // The templates are 8-bit text: each byte one character, and back.
        const std::vector<unsigned char> bytes = ReadFileBytes(templates + name);
        std::wstring text(bytes.begin(), bytes.end());
        ReplaceAll(text, L"@TAG@", tag_);
        // The order of this and the next replacement does not matter: the closing @ keeps
        // @SERVICE@ from matching inside @SERVICE_BINARY@.
        ReplaceAll(text, L"@SERVICE@", serviceName_);
        ReplaceAll(text, L"@SERVICE_BINARY@", binary);
        WriteFileBytes(folder_.File(name), Narrow(text));
    }
    CopyFileW((EnvironmentPath(L"KELT_BIN") + L"\\kelt_test_service.exe").c_str(), binary.c_str(), FALSE);
}

InfSet::~InfSet()
{
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, (L"Software\\KeltTest\\" + tag_).c_str());
    RemoveTree(WindowsDirectory() + L"\\kelttest\\" + tag_);
    // The parents stay: tests running beside this one create their keys and folders below them.
}

std::wstring InfSet::RegistryKey() const
{
    return L"Software\\KeltTest\\" + tag_;
}

std::wstring InfSet::RegistryValue(const std::wstring& name) const
{
    wchar_t value[512] = {};
    // The size is in bytes, not characters. A value that does not fit the buffer or is not a
    // REG_SZ string also makes the call fail, so it comes back empty just like a missing one.
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, RegistryKey().c_str(), name.c_str(), RRF_RT_REG_SZ, nullptr, value, &size) !=
        ERROR_SUCCESS)
        return std::wstring();
    return value;
}

std::wstring InfSet::TargetFile(const std::wstring& name) const
{
    return WindowsDirectory() + L"\\kelttest\\" + tag_ + L"\\" + name;
}

}  // namespace kelttest
