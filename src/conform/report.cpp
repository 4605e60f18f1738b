#include "report.h"

#include "console.h"
#include "machine.h"

namespace keltconform {

namespace {

std::wstring XmlEscape(const std::wstring& text)
{
    std::wstring out;
    for (wchar_t c : text) {
        switch (c) {
        case L'&': out += L"&amp;"; break;
        case L'<': out += L"&lt;"; break;
        case L'>': out += L"&gt;"; break;
        case L'"': out += L"&quot;"; break;
        default:
            if (c < 0x20 && c != L'\n' && c != L'\t')
                out += L"?";
            else
                out.push_back(c);
        }
    }
    return out;
}

std::size_t Count(const std::vector<Outcome>& outcomes, Outcome::Result result)
{
    std::size_t count = 0;
    for (const Outcome& o : outcomes)
        count += o.result == result;
    return count;
}

}  // namespace

void PrintOutcome(const Outcome& outcome)
{
    const std::wstring time = L" (" + Seconds(outcome.milliseconds) + L" s)";
    switch (outcome.result) {
    case Outcome::Result::Passed:
        Print(L"PASS  " + outcome.name + time);
        break;
    case Outcome::Result::Skipped:
        Print(L"SKIP  " + outcome.name + time + L": " + Join(outcome.skips, L"; "));
        break;
    case Outcome::Result::Failed:
        Print(L"FAIL  " + outcome.name + time + L": " + outcome.step + L": " + outcome.check);
        Print(L"      expected: " + outcome.expected);
        Print(L"      seen:     " + outcome.seen);
        Print(L"      log:      " + outcome.log);
        break;
    }
}

std::size_t PrintSummary(const std::vector<Outcome>& outcomes, ULONGLONG milliseconds)
{
    const std::size_t failed = Count(outcomes, Outcome::Result::Failed);
    const std::size_t skipped = Count(outcomes, Outcome::Result::Skipped);
    Print(std::to_wstring(outcomes.size()) + L" scenarios: " + std::to_wstring(outcomes.size() - failed - skipped) +
          L" passed, " + std::to_wstring(failed) + L" failed, " + std::to_wstring(skipped) + L" skipped (" +
          Seconds(milliseconds) + L" s)");
    return failed;
}

bool WriteJUnit(const std::wstring& path, const std::vector<Outcome>& outcomes, ULONGLONG milliseconds)
{
    const std::size_t failures = Count(outcomes, Outcome::Result::Failed);
    const std::size_t skipped = Count(outcomes, Outcome::Result::Skipped);
    std::wstring xml = L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    xml += L"<testsuite name=\"keltconform\" tests=\"" + std::to_wstring(outcomes.size()) + L"\" failures=\"" +
           std::to_wstring(failures) + L"\" errors=\"0\" skipped=\"" + std::to_wstring(skipped) + L"\" time=\"" +
           Seconds(milliseconds) + L"\">\n";
    for (const Outcome& o : outcomes) {
        xml += L"  <testcase classname=\"keltconform\" name=\"" + XmlEscape(o.name) + L"\" time=\"" +
               Seconds(o.milliseconds) + L"\"";
        if (o.result == Outcome::Result::Failed) {
            xml += L">\n    <failure message=\"" + XmlEscape(o.step + L": " + o.check) + L"\">" +
                   XmlEscape(L"step: " + o.step + L"\ncheck: " + o.check + L"\nexpected: " + o.expected +
                             L"\nseen: " + o.seen + L"\nlog: " + o.log) +
                   L"</failure>\n  </testcase>\n";
        } else if (o.result == Outcome::Result::Skipped) {
            xml += L">\n    <skipped message=\"" + XmlEscape(Join(o.skips, L"; ")) + L"\"/>\n  </testcase>\n";
        } else if (!o.windowsOnly.empty()) {
            xml += L">\n    <system-out>" + XmlEscape(L"proven only on Windows, not run here: " + Join(o.windowsOnly, L"; ")) +
                   L"</system-out>\n  </testcase>\n";
        } else {
            xml += L"/>\n";
        }
    }
    xml += L"</testsuite>\n";
    return WriteUtf8File(path, xml);
}

}  // namespace keltconform
