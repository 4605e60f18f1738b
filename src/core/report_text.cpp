/*
 * Turns the outcome of a run into report text: strings escaped for XML or JSON, and a whole JUnit
 * document built from a ReportSuite. Both escapers walk their input through ForEachCharacter, so
 * neither splits a surrogate pair. JUnitXml sends the suite's strings through XmlText, by way of
 * Attribute where they stand in attributes. Failures are bounded twice, per case when AddFailure
 * collects them and per report when JUnitXml writes them, and those left out are counted in one
 * closing entry for the case.
 */
#include "core/report_text.h"

namespace keltinst::core {

namespace {

constexpr std::wstring_view kCut = L" [cut]";

bool IsHighSurrogate(std::uint32_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}

bool IsLowSurrogate(std::uint32_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Calls take(i, length) for each character of text: length 2 for a UTF-16
// surrogate pair, 1 for every other unit (a lone surrogate included, which
// take must replace).
template <typename Take>
void ForEachCharacter(std::wstring_view text, Take take)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<std::uint32_t>(text[i]);
        // The bounds test comes before the look at the next unit, so a high surrogate at the very
        // end counts as a lone one. Where wchar_t has 32 bits, a character above U+FFFF is a
        // single unit and passes with length 1.
        const bool pair = IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(static_cast<std::uint32_t>(text[i + 1]));
        const std::size_t length = pair ? 2 : 1;
        // take returns false to stop the walk early.
        if (!take(i, length))
            return;
        i += length;
    }
}

std::wstring Number(std::uint64_t value)
{
    return std::to_wstring(value);
}

// Milliseconds as seconds with three decimals ("2.437").
std::wstring Seconds(std::uint64_t milliseconds)
{
    std::wstring thousandths = Number(milliseconds % 1000);
    // Pads to three digits: 5 ms has the remainder "5", gets two zeros and becomes "0.005". The
    // remainder is at most 999, so the count cannot go below zero.
    thousandths.insert(0, 3 - thousandths.size(), L'0');
    return Number(milliseconds / 1000) + L"." + thousandths;
}

std::wstring Attribute(const wchar_t* name, std::wstring_view value)
{
    // Only the value is escaped; name is written as it is and must already be a valid XML name.
    return std::wstring(L" ") + name + L"=\"" + XmlText(value, true) + L"\"";
}

}  // namespace

std::wstring XmlText(std::wstring_view text, bool attribute, std::size_t max)
{
    std::wstring out;
    std::size_t kept = 0;
    bool cut = false;
    ForEachCharacter(text, [&](std::size_t i, std::size_t length) {
        // max counts units of the input, not of the escaped output: "&" counts 1 though it writes
        // 5. A pair that would cross the limit is dropped whole: with max 4, three letters and a
        // pair are cut after the letters.
        if (kept + length > max) {
            cut = true;
            return false;
        }
        kept += length;
        if (length == 2) {
            out.append(text.substr(i, 2));
            return true;
        }
        const auto c = static_cast<std::uint32_t>(text[i]);
        switch (c) {
        case L'&': out += L"&amp;"; break;
        case L'<': out += L"&lt;"; break;
        case L'>': out += L"&gt;"; break;
        case L'"': out += L"&quot;"; break;
        case L'\'': out += L"&apos;"; break;
        case L'\t': out += attribute ? L"&#9;" : L"\t"; break;
        case L'\n': out += attribute ? L"&#10;" : L"\n"; break;
        case L'\r': out += attribute ? L"&#13;" : L"\r"; break;
        default:
            // Tab, line feed and carriage return have their own cases above, so the first test
            // meets only the forbidden control characters.
            if (c < 0x20 || IsHighSurrogate(c) || IsLowSurrogate(c) || c == 0xFFFE || c == 0xFFFF || c > 0x10FFFF)
                out.push_back(L'?');
            else
                out.push_back(text[i]);
        }
        return true;
    });
    // Added on top of max, so a cut text runs past the limit by the length of the mark.
    if (cut)
        out += kCut;
    return out;
}

std::wstring JsonString(std::wstring_view text)
{
    static constexpr wchar_t kHex[] = L"0123456789abcdef";
    std::wstring out = L"\"";
    // Unlike XmlText this has no length limit; a caller that needs one must cut the text first.
    ForEachCharacter(text, [&](std::size_t i, std::size_t length) {
        if (length == 2) {
            out.append(text.substr(i, 2));
            return true;
        }
        const auto c = static_cast<std::uint32_t>(text[i]);
        if (c == L'"' || c == L'\\') {
            out.push_back(L'\\');
            out.push_back(text[i]);
        } else if (c < 0x20) {
            out += L"\\u00";
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        } else if (IsHighSurrogate(c) || IsLowSurrogate(c) || c > 0x10FFFF) {
            out += L"\\ufffd";
        } else {
            out.push_back(text[i]);
        }
        return true;
    });
    out += L"\"";
    return out;
}

void ReportCase::AddFailure(ReportFailure failure)
{
    // Keeps the first failures and drops later ones; JUnitXml adds the dropped count to its
    // closing entry for the case.
    if (failures.size() < kReportFailuresMax)
        failures.push_back(std::move(failure));
    else
        ++failuresNotKept;
}

std::size_t CountCases(const ReportSuite& suite, ReportCase::Result result)
{
    std::size_t count = 0;
    for (const ReportCase& c : suite.cases)
        count += c.result == result;
    return count;
}

std::wstring JUnitXml(const ReportSuite& suite)
{
    using Result = ReportCase::Result;
    // Counts failed cases, not failed checks: a case with five failed checks adds one.
    std::size_t failures = 0;
    for (const ReportCase& c : suite.cases)
        failures += c.result == Result::Failed;
    // The declaration names UTF-8, so whoever stores this wide string must encode it that way.
    std::wstring xml = L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    xml += L"<testsuite" + Attribute(L"name", suite.name) + Attribute(L"tests", Number(suite.cases.size())) +
           Attribute(L"failures", Number(failures)) +
           Attribute(L"errors", Number(CountCases(suite, Result::NotRun))) +
           Attribute(L"skipped", Number(CountCases(suite, Result::Skipped))) +
           Attribute(L"time", Seconds(suite.milliseconds)) + Attribute(L"timestamp", suite.timestamp) +
           Attribute(L"hostname", suite.hostname) + L">\n";
    xml += L"  <properties>\n";
    for (const ReportProperty& property : suite.properties)
        xml += L"    <property" + Attribute(L"name", property.name) + Attribute(L"value", property.value) + L"/>\n";
    xml += L"  </properties>\n";
    // Runs across all cases, as the limit it is tested against holds for the whole report.
    std::size_t written = 0;
    for (const ReportCase& c : suite.cases) {
        xml += L"  <testcase" + Attribute(L"classname", suite.name) + Attribute(L"name", c.name) +
               Attribute(L"time", Seconds(c.milliseconds)) + L">\n";
        std::size_t notWritten = c.failuresNotKept;
        for (const ReportFailure& f : c.failures) {
            // With 1990 entries written and a case of 100 failures, 10 are still written and 90 go
            // into notWritten.
            if (written == kReportSuiteFailuresMax) {
                ++notWritten;
                continue;
            }
            ++written;
            // Each line of the body is escaped and cut on its own, so an overlong expected text
            // does not push out the seen text or the log.
            xml += L"    <failure" + Attribute(L"message", f.step + L": " + f.check) + Attribute(L"type", L"check") +
                   L">" + XmlText(L"step: " + f.step) + L"\n" + XmlText(L"check: " + f.check) + L"\n" +
                   XmlText(L"expected: " + f.expected) + L"\n" + XmlText(L"seen: " + f.seen) + L"\n" +
                   XmlText(L"log: " + f.log) + L"</failure>\n";
        }
        // Written even when the report's limit is reached, so a case whose failures were all left
        // out still shows one failure entry.
        if (notWritten > 0)
            xml += L"    <failure" + Attribute(L"message", Number(notWritten) + L" more failed checks, not written") +
                   Attribute(L"type", L"bound") + L"/>\n";
        if (c.result == Result::NotRun)
            xml += L"    <error" + Attribute(L"message", c.error) + Attribute(L"type", L"not run") + L"/>\n";
        if (c.result == Result::Skipped) {
            std::wstring facts;
            for (const std::wstring& skip : c.skips)
                facts += (facts.empty() ? L"" : L"; ") + skip;
            for (const std::wstring& step : c.windowsOnly)
                facts += (facts.empty() ? L"" : L"; ") + (L"proven only on Windows: " + step);
            // The joined facts share one field limit here and may be cut; system-out below gives
            // each fact a line with its own limit.
            xml += L"    <skipped" + Attribute(L"message", facts) + L"/>\n";
        }
        // Does not depend on the result: a passed case that skipped some of its steps lists them
        // too.
        if (!c.skips.empty() || !c.windowsOnly.empty()) {
            std::wstring lines;
            for (const std::wstring& skip : c.skips)
                lines += XmlText(L"skipped: " + skip) + L"\n";
            for (const std::wstring& step : c.windowsOnly)
                lines += XmlText(L"proven only on Windows, not run here: " + step) + L"\n";
            xml += L"    <system-out>" + lines + L"</system-out>\n";
        }
        xml += L"  </testcase>\n";
    }
    xml += L"</testsuite>\n";
    return xml;
}

}  // namespace keltinst::core
