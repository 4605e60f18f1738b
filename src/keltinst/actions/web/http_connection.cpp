#include "actions/web/http_connection.h"

#include "actions/web/web_properties.h"
#include "core/web_address.h"
#include "frame/custom_action.h"
#include "frame/buffers.h"
#include "frame/handles.h"
#include "frame/installer_log.h"
#include "frame/properties.h"

#include <msiquery.h>
#include <wininet.h>

#include <string>

namespace installer {

namespace {

constexpr DWORD kUrlChars = 512;
constexpr DWORD kUrlPartChars = 2084;  // INTERNET_MAX_URL_LENGTH + 1
constexpr std::size_t kShortLineChars = 64;

constexpr DWORD kConnectTimeoutMs = 5000;
constexpr DWORD kConnectBackoffMs = 3000;
constexpr DWORD kConnectRetries = 1;

constexpr UINT kAvailable = ERROR_SUCCESS;
constexpr UINT kNotAvailable = ERROR_FILE_NOT_FOUND;

struct UrlParts {
    std::wstring host;
    INTERNET_PORT port = 0;
    std::wstring objectPath;
};

// Canonical form of the address, retried once with the size the first call asks
// for when 2084 characters are not enough.
bool CanonicalizeUrl(const wchar_t* url, std::wstring& canonical)
{
    DWORD capacity = kUrlPartChars;
    WideBuffer buffer = AllocateWideBuffer(capacity);
    if (!buffer) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    DWORD length = capacity;
    if (!InternetCanonicalizeUrlW(url, buffer.get(), &length, ICU_BROWSER_MODE)) {
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            return false;
        capacity = length + 1;
        buffer = AllocateWideBuffer(capacity);
        if (!buffer) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return false;
        }
        length = capacity;
        if (!InternetCanonicalizeUrlW(url, buffer.get(), &length, ICU_BROWSER_MODE))
            return false;
    }
    buffer[capacity - 1] = L'\0';
    canonical.assign(buffer.get());
    return true;
}

// Host name, port and object path of the canonical address; the scheme decides
// only the default port.
bool CrackUrl(const std::wstring& canonical, UrlParts& parts)
{
    const WideBuffer host = AllocateWideBuffer(kUrlPartChars);
    const WideBuffer path = AllocateWideBuffer(kUrlPartChars);
    if (!host || !path) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    URL_COMPONENTSW components{};
    components.dwStructSize = sizeof(components);
    components.lpszHostName = host.get();
    components.dwHostNameLength = kUrlPartChars;
    components.lpszUrlPath = path.get();
    components.dwUrlPathLength = kUrlPartChars;
    if (!InternetCrackUrlW(canonical.c_str(), 0, 0, &components))
        return false;
    host[kUrlPartChars - 1] = L'\0';
    path[kUrlPartChars - 1] = L'\0';
    parts.host.assign(host.get());
    parts.objectPath.assign(path.get());
    parts.port = components.nPort;
    return true;
}

void SetOption(HINTERNET handle, DWORD option, DWORD value)
{
    InternetSetOptionExW(handle, option, &value, sizeof(value), 0);
}

void LogInetException(DWORD error)
{
    WriteInstallerLogFormat(kShortLineChars, L"Inet Exception 0x%08X", static_cast<unsigned>(error));
}

// Sends the GET request and reads the status. Returns true when the server
// answered with an accepted status. The handles are closed in reverse order of
// opening when their owners leave scope.
bool RequestAnswers(MSIHANDLE session, const UrlParts& parts, DWORD receiveTimeoutMs)
{
    const UniqueInternet internet(InternetOpenW(L"", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    if (!internet) {
        LogInetException(GetLastError());
        return false;
    }
    SetOption(internet.get(), INTERNET_OPTION_CONNECT_TIMEOUT, kConnectTimeoutMs);
    SetOption(internet.get(), INTERNET_OPTION_CONNECT_BACKOFF, kConnectBackoffMs);
    SetOption(internet.get(), INTERNET_OPTION_CONNECT_RETRIES, kConnectRetries);

    const UniqueInternet connection(InternetConnectW(internet.get(), parts.host.c_str(), parts.port, nullptr, nullptr,
                                                     INTERNET_SERVICE_HTTP, 0, 1));
    if (!connection) {
        LogInetException(GetLastError());
        return false;
    }

    // Redirects are not followed: the status that counts is the first answer's,
    // so a 302 or 303 is reported as such and a 301 is not turned into the 200
    // of its target. The flag changes nothing in the request itself.
    const UniqueInternet request(HttpOpenRequestW(connection.get(), L"GET", parts.objectPath.c_str(), L"HTTP/1.1",
                                                  nullptr, nullptr,
                                                  INTERNET_FLAG_EXISTING_CONNECT | INTERNET_FLAG_NO_AUTO_REDIRECT, 1));
    if (!request) {
        LogInetException(GetLastError());
        return false;
    }
    // Bounds the wait for a server that accepts the connection and never answers;
    // only the request handle's setting is honoured for that.
    SetOption(request.get(), INTERNET_OPTION_RECEIVE_TIMEOUT, receiveTimeoutMs);

    const std::wstring hostHeader = keltinst::core::HostHeader(parts.host);
    HttpAddRequestHeadersW(request.get(), hostHeader.c_str(), static_cast<DWORD>(-1), HTTP_ADDREQ_FLAG_ADD_IF_NEW);
    HttpAddRequestHeadersW(request.get(), L"User-Agent: Halvern Vorlix Setup\r\n", static_cast<DWORD>(-1),
                           HTTP_ADDREQ_FLAG_ADD_IF_NEW);

    if (!HttpSendRequestW(request.get(), nullptr, 0, nullptr, 0)) {
        LogInetException(GetLastError());
        return false;
    }

    wchar_t statusText[32] = {};
    DWORD statusBytes = sizeof(statusText) - sizeof(wchar_t);
    unsigned status = 0;
    if (HttpQueryInfoW(request.get(), HTTP_QUERY_STATUS_CODE, statusText, &statusBytes, nullptr))
        status = keltinst::core::ParseHttpStatus(statusText);

    const bool available = keltinst::core::IsAcceptedHttpStatus(status);
    if (available)
        MsiSetPropertyW(session, lpHttpConnectionAvailablePropertyName, L"TRUE");
    WriteInstallerLogFormat(kShortLineChars, L"HTTP status %u, connection available %u", status,
                            available ? 1u : 0u);
    return available;
}

// The body between the START and END lines; an address that cannot be parsed
// ends the action without its END line.
ActionOutcome CheckHttpConnectionBody(MSIHANDLE session, DWORD receiveTimeoutMs)
{
    MsiSetPropertyW(session, lpHttpConnectionAvailablePropertyName, L"FALSE");

    const WideBuffer url = AllocateWideBuffer(kUrlChars);
    if (!url) {
        WriteInstallerLog(L"insufficient resources");
        return ActionOutcome{kNotAvailable};
    }
    DWORD count = kUrlChars;
    if (!GetInstallerProperty(session, lpOpenNonElevatedURLPropertyName, url.get(), &count))
        return ActionOutcome{kNotAvailable};

    std::wstring canonical;
    UrlParts parts;
    if (!CanonicalizeUrl(url.get(), canonical) || !CrackUrl(canonical, parts)) {
        WriteInstallerLogFormat(kLineChars, L"could not parse URL 0x%08X", static_cast<unsigned>(GetLastError()));
        return ActionOutcome{kNotAvailable, false};
    }

    return ActionOutcome{RequestAnswers(session, parts, receiveTimeoutMs) ? kAvailable : kNotAvailable};
}

}  // namespace

UINT CheckHttpConnection(MSIHANDLE session, DWORD receiveTimeoutMs)
{
    return RunCustomAction(session, StartEndFrame(L"MsiCheckHttpConnection", kNotAvailable),
                           [&] { return CheckHttpConnectionBody(session, receiveTimeoutMs); });
}

}  // namespace installer

extern "C" UINT __stdcall MsiCheckHttpConnection(MSIHANDLE session)
{
    return installer::CheckHttpConnection(session, installer::kHttpReceiveTimeoutMs);
}
