/*
 * Runs the HTTP check action, mostly against a loopback server, and compares its return value, the
 * availability property, the session log and the requests the server received. A test puts the
 * address into a session property, calls the action and reads the results back from the session
 * and the server. Where a server is used, it starts before the address is built, because its port
 * is part of the URL. Tests that compare log lines clear the thread's last error just before the
 * call, since the log appends a leftover one as "(N)".
 */
#include "actions/web/http_connection.h"
#include "actions/web/web_properties.h"
#include "common/installer_session.h"
#include "common/log_lines.h"
#include "loopback_http_server.h"

#include <winsock2.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kelttest::Describe;
using kelttest::WithoutLastError;
using kelttest::HttpAnswer;
using kelttest::InstallerSession;
using kelttest::LoopbackHttpServer;

const std::wstring kStart = L"### MsiCheckHttpConnection START ###";
const std::wstring kEnd = L"### MsiCheckHttpConnection END ###";

std::wstring LoopbackUrl(unsigned short port, const std::wstring& path)
{
    return L"http://127.0.0.1:" + std::to_wstring(port) + path;
}

// A port on 127.0.0.1 that nothing listens on (taken from the system, then freed).
unsigned short ClosedPort()
{
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    const SOCKET probe = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // The port stays 0, so bind lets the system pick a free one, and getsockname then writes that
    // choice into this same structure.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof(address);
    bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    closesocket(probe);
    WSACleanup();
    // The structure holds the port in network byte order, while LoopbackUrl needs the plain
    // number.
    return ntohs(address.sin_port);
}

// The lines from the status (or failure) line on: what follows the property trail.
std::vector<std::wstring> LinesAfterTrail(const std::vector<std::wstring>& lines)
{
    // The trail is four lines: start, heading, property name and value. A shorter log gives an
    // empty result, because begin() + 4 would lie past its end.
    if (lines.size() < 4)
        return {};
    return std::vector<std::wstring>(lines.begin() + 4, lines.end());
}

// The failure of a request whose answer did not come in time: Wine reports it as
// ERROR_INTERNET_CONNECTION_ABORTED, Windows as ERROR_INTERNET_TIMEOUT.
bool IsReceiveTimeout(const std::wstring& line)
{
    // The whole line must match, so callers strip the "(N)" suffix with WithoutLastError first.
    return line == L"Inet Exception 0x00002EFE" || line == L"Inet Exception 0x00002EE2";
}

struct StatusCase {
    int status;
    bool available;
};

class StatusRule : public testing::TestWithParam<StatusCase> {};

TEST_P(StatusRule, FirstAnswerDecides)
{
    const StatusCase& c = GetParam();
    HttpAnswer answer;
    answer.status = c.status;
    // Integer division selects 300 to 399, so 304 gets the header too. The Location gives a client
    // something to follow; without it, the single request counted at the end would prove nothing
    // about redirects.
    if (c.status / 100 == 3)
        answer.headers = "Location: /moved\r\n";
    LoopbackHttpServer server(answer);
    ASSERT_NE(server.Port(), 0);

    InstallerSession session;
    const std::wstring url = LoopbackUrl(server.Port(), L"/kelt/check");
    session.SetProperty(installer::lpOpenNonElevatedURLPropertyName, url);
    SetLastError(0);
    const UINT result = MsiCheckHttpConnection(session.Handle());

    // The return value and the property must agree: 0 goes with TRUE, 2 with FALSE.
    EXPECT_EQ(result, c.available ? 0u : 2u);
    EXPECT_EQ(session.Property(installer::lpHttpConnectionAvailablePropertyName), c.available ? L"TRUE" : L"FALSE");
    const std::vector<std::wstring> expected = {
        kStart,
        L"### GetInstallerProperty (Name, Value):",
        L"OpenNonElevatedURL",
        url,
        L"HTTP status " + std::to_wstring(c.status) + L", connection available " + (c.available ? L"1" : L"0"),
        kEnd,
    };
    EXPECT_EQ(WithoutLastError(session.Lines()), expected) << Describe(session.Lines());
    // A redirect is not followed: the server sees the one request.
    EXPECT_EQ(server.Requests().size(), 1u);
}

// The accepted statuses are not one range: 302 and 303 count as available, but 301 and 304 do not.
// A simplified rule such as "below 400" would fail here.
INSTANTIATE_TEST_SUITE_P(Statuses, StatusRule,
                         testing::Values(StatusCase{200, true}, StatusCase{206, true}, StatusCase{302, true},
                                         StatusCase{303, true}, StatusCase{301, false}, StatusCase{304, false},
                                         StatusCase{404, false}, StatusCase{500, false}),
                         [](const testing::TestParamInfo<StatusCase>& param) {
                             // Test name suffixes must be unique, so a status can be listed only
                             // once.
                             return "Status" + std::to_string(param.param.status);
                         });

struct WireCase {
    const char* name;
    std::wstring path;        // appended to http://127.0.0.1:PORT
    // Given without its line break; the test adds that and the headers.
    std::string requestLine;  // what the server must receive first
};

class RequestOnTheWire : public testing::TestWithParam<WireCase> {};

TEST_P(RequestOnTheWire, IsExactlyTheCheckRequest)
{
    const WireCase& c = GetParam();
    LoopbackHttpServer server(HttpAnswer{});
    ASSERT_NE(server.Port(), 0);
    InstallerSession session;
    session.SetProperty(installer::lpOpenNonElevatedURLPropertyName, LoopbackUrl(server.Port(), c.path));
    SetLastError(0);
    EXPECT_EQ(MsiCheckHttpConnection(session.Handle()), 0u) << Describe(session.Lines());

    const std::vector<std::string> requests = server.Requests();
    // Stops the test when the count is wrong, as requests[0] would be out of range on an empty
    // list.
    ASSERT_EQ(requests.size(), 1u);
    // The Host header names the host alone, although the address has a port.
    EXPECT_EQ(requests[0], c.requestLine + "\r\nHost: 127.0.0.1\r\nUser-Agent: Halvern Vorlix Setup\r\n\r\n");
}

// An empty path is sent as "/". Spaces become %20 in the path and the query alike, while percent
// signs pass through as they are: "100%25" does not turn into "100%2525", and the lone "5%" stays
// unescaped.
INSTANTIATE_TEST_SUITE_P(
    Addresses, RequestOnTheWire,
    testing::Values(WireCase{"Path", L"/kelt/check", "GET /kelt/check HTTP/1.1"},
                    WireCase{"Root", L"", "GET / HTTP/1.1"},
                    WireCase{"Query", L"/kelt/check?lang=1031&v=12.5.1", "GET /kelt/check?lang=1031&v=12.5.1 HTTP/1.1"},
                    WireCase{"Spaces", L"/kelt/a page?q=a b", "GET /kelt/a%20page?q=a%20b HTTP/1.1"},
                    WireCase{"Percent", L"/kelt/100%25/%41?p=5%", "GET /kelt/100%25/%41?p=5% HTTP/1.1"}),
    [](const testing::TestParamInfo<WireCase>& param) { return std::string(param.param.name); });

TEST(MsiCheckHttpConnection, PropertyIsFalseBeforeTheRequestArrives)
{
    InstallerSession session;
    // A marker that is neither TRUE nor FALSE, so a FALSE seen by the server can only have been
    // written by the action before its request.
    session.SetProperty(installer::lpHttpConnectionAvailablePropertyName, L"not set yet");
    std::wstring seenByServer;
    // The session and the string are declared before the server, so they outlive it; its callback
    // holds references to both.
    LoopbackHttpServer server(HttpAnswer{}, [&] { seenByServer = session.Property(installer::lpHttpConnectionAvailablePropertyName); });
    ASSERT_NE(server.Port(), 0);
    session.SetProperty(installer::lpOpenNonElevatedURLPropertyName, LoopbackUrl(server.Port(), L"/"));

    EXPECT_EQ(MsiCheckHttpConnection(session.Handle()), 0u);
    EXPECT_EQ(seenByServer, L"FALSE");
    EXPECT_EQ(session.Property(installer::lpHttpConnectionAvailablePropertyName), L"TRUE");
}

TEST(MsiCheckHttpConnection, ClosedPortIsAnInetException)
{
    InstallerSession session;
    // Starts as TRUE, so that the FALSE checked below has to come from the action.
    session.SetProperty(installer::lpHttpConnectionAvailablePropertyName, L"TRUE");
    session.SetProperty(installer::lpOpenNonElevatedURLPropertyName, LoopbackUrl(ClosedPort(), L"/kelt"));
    SetLastError(0);
    EXPECT_EQ(MsiCheckHttpConnection(session.Handle()), 2u);
    EXPECT_EQ(session.Property(installer::lpHttpConnectionAvailablePropertyName), L"FALSE");
    // ERROR_INTERNET_CANNOT_CONNECT; the log line carries the thread's last error too.
    const std::vector<std::wstring> expected = {L"Inet Exception 0x00002EFD(12029)", kEnd + L"(12029)"};
    // The suffixes stay in this comparison. 0x2EFD is 12029 in decimal, so the reported code and
    // the last error must be the same.
    EXPECT_EQ(LinesAfterTrail(session.Lines()), expected) << Describe(session.Lines());
}

TEST(MsiCheckHttpConnection, HttpsAddressGoesOutAsPlainHttp)
{
    LoopbackHttpServer server(HttpAnswer{});
    ASSERT_NE(server.Port(), 0);
    InstallerSession session;
    session.SetProperty(installer::lpOpenNonElevatedURLPropertyName, L"https://127.0.0.1:" + std::to_wstring(server.Port()) + L"/tls");
    SetLastError(0);
    EXPECT_EQ(MsiCheckHttpConnection(session.Handle()), 0u) << Describe(session.Lines());
    const std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // rfind with position 0 can match only at the start, so this checks the request line and
    // leaves the headers open.
    EXPECT_EQ(requests[0].rfind("GET /tls HTTP/1.1\r\n", 0), 0u) << requests[0];
}

TEST(MsiCheckHttpConnection, EmptyAddressLogsParseLineWithoutEnd)
{
    InstallerSession session;
    session.SetProperty(installer::lpHttpConnectionAvailablePropertyName, L"TRUE");
    // No address is set, so the trail ends with an empty value line. The log is compared with its
    // suffixes, and an error left over from the setup would add one to the first line; the 87 at
    // the end is 0x57 in decimal.
    SetLastError(0);
    EXPECT_EQ(MsiCheckHttpConnection(session.Handle()), 2u);
    EXPECT_EQ(session.Property(installer::lpHttpConnectionAvailablePropertyName), L"FALSE");
    const std::vector<std::wstring> expected = {
        kStart, L"### GetInstallerProperty (Name, Value):", L"OpenNonElevatedURL", L"",
        L"could not parse URL 0x00000057(87)",
    };
    EXPECT_EQ(session.Lines(), expected) << Describe(session.Lines());
}

TEST(MsiCheckHttpConnection, AddressLongerThanItsBufferIsUnreadable)
{
    LoopbackHttpServer server(HttpAnswer{});
    ASSERT_NE(server.Port(), 0);
    const std::wstring base = LoopbackUrl(server.Port(), L"/");
    InstallerSession session;
    // Pads the address to exactly 512 characters: with port 50000 the base has 23, so 489 letters
    // follow. That is one more than the next test uses, where 511 characters and a terminating
    // null still fit.
    session.SetProperty(installer::lpOpenNonElevatedURLPropertyName, base + std::wstring(512 - base.size(), L'a'));
    SetLastError(0);
    EXPECT_EQ(MsiCheckHttpConnection(session.Handle()), 2u);
    EXPECT_EQ(session.Property(installer::lpHttpConnectionAvailablePropertyName), L"FALSE");
    const std::vector<std::wstring> expected = {
        kStart, L"### GetInstallerProperty (Name, Value):", L"OpenNonElevatedURL", L"### error 234 ###", kEnd,
    };
    EXPECT_EQ(session.Lines(), expected) << Describe(session.Lines());
    // The action gives up before it connects, though unlike the empty address this case still logs
    // the END line.
    EXPECT_TRUE(server.Requests().empty());
}

TEST(MsiCheckHttpConnection, AddressOf511CharactersIsChecked)
{
    LoopbackHttpServer server(HttpAnswer{});
    ASSERT_NE(server.Port(), 0);
    const std::wstring base = LoopbackUrl(server.Port(), L"/");
    const std::wstring url = base + std::wstring(511 - base.size(), L'a');
    InstallerSession session;
    session.SetProperty(installer::lpOpenNonElevatedURLPropertyName, url);
    SetLastError(0);
    EXPECT_EQ(MsiCheckHttpConnection(session.Handle()), 0u) << Describe(session.Lines());
    const std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // The full run of letters must arrive, which shows that the longest accepted address is not
    // cut short.
    EXPECT_EQ(requests[0].rfind("GET /" + std::string(511 - base.size(), 'a') + " HTTP/1.1\r\n", 0), 0u);
}

TEST(MsiCheckHttpConnection, SilentServerEndsAtTheReceiveTimeout)
{
    HttpAnswer answer;
    answer.silent = true;
    LoopbackHttpServer server(answer);
    ASSERT_NE(server.Port(), 0);
    InstallerSession session;
    session.SetProperty(installer::lpOpenNonElevatedURLPropertyName, LoopbackUrl(server.Port(), L"/silent"));
    SetLastError(0);
    // Calls the inner function instead of the export, because it takes the receive timeout as an
    // argument and so keeps the wait short.
    EXPECT_EQ(installer::CheckHttpConnection(session.Handle(), 1000), 2u);
    EXPECT_EQ(session.Property(installer::lpHttpConnectionAvailablePropertyName), L"FALSE");
    const std::vector<std::wstring> lines = LinesAfterTrail(session.Lines());
    ASSERT_EQ(lines.size(), 2u) << Describe(session.Lines());
    EXPECT_TRUE(IsReceiveTimeout(WithoutLastError(lines)[0])) << Describe(session.Lines());
    // Only the start is compared, since the line may carry a last error that differs between
    // Windows and Wine.
    EXPECT_EQ(lines[1].rfind(kEnd, 0), 0u);
}

// The action as the engine calls it: its own receive timeout ends the wait.
TEST(MsiCheckHttpConnection, ExportStopsWaitingForASilentServer)
{
    HttpAnswer answer;
    answer.silent = true;
    LoopbackHttpServer server(answer);
    ASSERT_NE(server.Port(), 0);
    InstallerSession session;
    session.SetProperty(installer::lpOpenNonElevatedURLPropertyName, LoopbackUrl(server.Port(), L"/silent"));
    SetLastError(0);
    // The export takes no timeout argument, so this test lasts as long as the action's own limit.
    EXPECT_EQ(MsiCheckHttpConnection(session.Handle()), 2u);
    const std::vector<std::wstring> lines = LinesAfterTrail(session.Lines());
    ASSERT_EQ(lines.size(), 2u) << Describe(session.Lines());
    EXPECT_TRUE(IsReceiveTimeout(WithoutLastError(lines)[0])) << Describe(session.Lines());
}

}  // namespace
