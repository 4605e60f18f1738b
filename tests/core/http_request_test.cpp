/*
 * Checks how an expected HTTP request is built, shown and read from a scenario. HttpRequestHead
 * joins lines into the exact bytes a client should send, so a received request can be compared
 * byte for byte. ShowHttpBytes makes such bytes readable for a message. ParseScenario supplies the
 * lines from a request block.
 */
#include "core/http_request.h"
#include "core/scenario.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace keltinst::core;

const std::vector<std::wstring> kLines = {L"GET /kelt/welcome HTTP/1.1", L"Host: 127.0.0.1",
                                          L"User-Agent: Halvern Vorlix Setup"};
// The bytes kLines must give, written out by hand so that the two can disagree.
const std::string kHead = "GET /kelt/welcome HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: Halvern Vorlix Setup\r\n\r\n";

TEST(HttpRequestHead, LinesEndedByCrLfThenTheBlankLine)
{
    EXPECT_EQ(HttpRequestHead(kLines), kHead);
    // Without lines just the closing blank line is left.
    EXPECT_EQ(HttpRequestHead({}), "\r\n");
    // "(empty)" in a block is an empty line: a bare CR LF inside the head.
    EXPECT_EQ(HttpRequestHead({L"GET / HTTP/1.1", L""}), "GET / HTTP/1.1\r\n\r\n\r\n");
    // The text goes out as UTF-8: U+00E4 becomes the two bytes C3 A4.
    EXPECT_EQ(HttpRequestHead({L"X-Name: \u00e4"}), "X-Name: \xc3\xa4\r\n\r\n");
}

// Requests that differ from the scenario's in one way each: none may pass.
TEST(HttpRequestHead, EveryOtherRequestDiffers)
{
    // Each received text is kLines' request with one change, down to a lone LF or a single byte
    // after the head; a comparison that normalised line ends or header order would let some
    // through.
    const struct {
        const char* what;
        std::string received;
    } cases[] = {
        {"a header ended by LF alone",
         "GET /kelt/welcome HTTP/1.1\r\nHost: 127.0.0.1\nUser-Agent: Halvern Vorlix Setup\r\n\r\n"},
        {"the host with its port",
         "GET /kelt/welcome HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nUser-Agent: Halvern Vorlix Setup\r\n\r\n"},
        {"another version", "GET /kelt/welcome HTTP/1.0\r\nHost: 127.0.0.1\r\nUser-Agent: Halvern Vorlix Setup\r\n\r\n"},
        {"another method", "HEAD /kelt/welcome HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: Halvern Vorlix Setup\r\n\r\n"},
        {"one more header",
         "GET /kelt/welcome HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: Halvern Vorlix Setup\r\nAccept: */*\r\n\r\n"},
        {"the headers in another order",
         "GET /kelt/welcome HTTP/1.1\r\nUser-Agent: Halvern Vorlix Setup\r\nHost: 127.0.0.1\r\n\r\n"},
        {"no blank line", "GET /kelt/welcome HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: Halvern Vorlix Setup\r\n"},
        {"bytes after the head", kHead + "x"},
        {"a second request", kHead + kHead},
        {"nothing", ""},
    };
    for (const auto& c : cases)
        EXPECT_NE(HttpRequestHead(kLines), c.received) << c.what;
}

TEST(ShowHttpBytes, LineEndsAndOtherBytesVisible)
{
    EXPECT_EQ(ShowHttpBytes("GET / HTTP/1.1\r\nHost: a\n\r\n"), L"GET / HTTP/1.1\\r\\nHost: a\\n\\r\\n");
    // The length 7 is needed because the text holds a zero byte, at which a plain literal would
    // end. The backslash is doubled, so a real one cannot be taken for the start of \x09.
    EXPECT_EQ(ShowHttpBytes(std::string("a\\b\t\x00\x7f\xff", 7)), L"a\\\\b\\x09\\x00\\x7F\\xFF");
    EXPECT_EQ(ShowHttpBytes(""), L"(nothing received)");
}

TEST(ParseScenario, RequestOpensABlockOfItsLines)
{
    Scenario s;
    ScenarioError error;
    ASSERT_TRUE(ParseScenario(L"scenario r\nstep http-server-stop\n  request\n    GET / HTTP/1.1\n    (empty)\n  end\n",
                              s, error));
    ASSERT_EQ(s.steps.at(0).checks.size(), 1u);
    EXPECT_EQ(s.steps[0].checks[0].kind, L"request");
    // The line (empty) arrives as an empty string, not as its own text.
    EXPECT_EQ(s.steps[0].checks[0].lines, (std::vector<std::wstring>{L"GET / HTTP/1.1", L""}));
    // Words after request on its line are refused, and so is a block that runs to the end of the
    // text without its end.
    EXPECT_FALSE(ParseScenario(L"scenario r\nstep http-server-stop\n  request GET\n  end\n", s, error));
    EXPECT_FALSE(ParseScenario(L"scenario r\nstep http-server-stop\n  request\n    GET / HTTP/1.1\n", s, error));
}

}  // namespace
