// The web actions, every call failed once: the HTTP check against a server on
// the loopback address that answers 200, and both browser launches of an
// address that the URL recorder, registered as the prefix's handler of http
// addresses, receives in place of a browser.
#include "faults/fault_driver.h"

#include "common/desktop_shell.h"
#include "loopback_http_server.h"
#include "url_recorder_registration.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using keltfaults::Context;
using keltfaults::Effect;
using keltfaults::ExportCase;

UINT CallAction(Context& context)
{
    const auto action = reinterpret_cast<UINT(__stdcall*)(MSIHANDLE)>(reinterpret_cast<void*>(context.entry));
    return action(context.session.Handle());
}

ExportCase HttpCheckCase()
{
    const auto server = std::make_shared<std::unique_ptr<kelttest::LoopbackHttpServer>>();
    ExportCase row;
    row.exportName = "MsiCheckHttpConnection";
    row.setupName = "ServerAnswers200";
    row.closingLine = L"### MsiCheckHttpConnection END ###";
    row.prepare = [server](Context& context) {
        if (!*server)
            *server = std::make_unique<kelttest::LoopbackHttpServer>(kelttest::HttpAnswer{200});
        ASSERT_NE((*server)->Port(), 0);
        context.session.SetProperty(L"OpenNonElevatedURL",
                                    L"http://127.0.0.1:" + std::to_wstring((*server)->Port()) + L"/kelt/check");
        context.session.SetProperty(L"HttpConnectionAvailable", L"");
    };
    row.effect = [](Context& context) { return keltfaults::PropertyEffect(context, {L"HttpConnectionAvailable"}); };
    row.fallbacks.push_back({"property HttpConnectionAvailable", "FALSE", "every failure leaves it FALSE"});
    for (const char* parse : {"InternetCanonicalizeUrlW", "InternetCrackUrlW", "malloc"})
        row.withoutClosingLine.push_back({parse, "an address that cannot be parsed ends the check at once"});
    return row;
}

// The recorder of one run, registered afresh; the desktop process that hands a
// launch to the shell is started and serving before the first run.
class LaunchScene {
public:
    void Prepare()
    {
        if (!desktopReady_) {
            // On a busy machine the desktop may take long to start; under Wine
            // this also keeps the launch chain's objects, without which the
            // desktop process can hang (see PrepareDesktopShell).
            desktopReady_ = kelttest::PrepareDesktopShell(60000);
            ASSERT_TRUE(desktopReady_) << "the desktop does not serve the shell's window list after 60 s";
        }
        recorder_.reset();
        recorder_ = std::make_unique<kelttest::UrlRecorderRegistration>();
        ASSERT_TRUE(recorder_->Registered());
    }

    // A launch reported as done arrives within seconds (about 70 ms on an idle
    // machine); after one reported as failed the recorder is given half a second
    // to show that none happened.
    Effect Read(UINT result) const
    {
        const std::optional<std::wstring> address = recorder_->WaitForAddress(result == 1 ? 10000 : 500);
        return {{"launched address", address ? keltfaults::Utf8(*address) : keltfaults::kAbsent}};
    }

    UINT lastResult = 0;

private:
    bool desktopReady_ = false;
    std::unique_ptr<kelttest::UrlRecorderRegistration> recorder_;
};

ExportCase LaunchCase(const char* exportName, bool withParameters)
{
    const auto scene = std::make_shared<LaunchScene>();
    ExportCase row;
    row.exportName = exportName;
    row.setupName = "RecordedLaunch";
    row.closingLine = L"### " + std::wstring(row.exportName.begin(), row.exportName.end()) + L" END ###";
    row.prepare = [scene, withParameters](Context& context) {
        scene->Prepare();
        context.session.SetProperty(L"OpenNonElevatedURL", L"http://127.0.0.1:9/kelt/welcome");
        if (withParameters) {
            context.session.SetProperty(L"PRODUCT_LANGUAGE", L"1031");
            context.session.SetProperty(L"PRODUCT_VERSION", L"12.5.1");
            context.session.SetProperty(L"INSTALLATION_TYPE", L"full");
        }
    };
    row.call = [scene](Context& context) { return scene->lastResult = CallAction(context); };
    row.effect = [scene](Context&) { return scene->Read(scene->lastResult); };
    return row;
}

#ifdef KELT_FAULTS_WEB_LEGACY
// This executable's Windows version is XP (a Wine AppDefaults setting by its
// name): the launch takes the path before Vista, straight through the shell.
std::vector<ExportCase> WebCases()
{
    ExportCase row = LaunchCase("MsiStartNonElevatedBrowser", false);
    row.setupName = "LegacyLaunch";
    // The HTTP check's row is the other executable's.
    (void)&HttpCheckCase;
    return {row};
}
#else
// Each launch, of fifty and a hundred calls, in two halves.
std::vector<ExportCase> WebCases()
{
    std::vector<ExportCase> rows = {HttpCheckCase()};
    for (const bool withParameters : {false, true}) {
        for (std::size_t half = 0; half < 2; ++half) {
            ExportCase row = LaunchCase(
                withParameters ? "MsiStartNonElevatedBrowserWithParameter" : "MsiStartNonElevatedBrowser",
                withParameters);
            row.setupName += half == 0 ? "OddCalls" : "EvenCalls";
            row.shards = 2;
            row.shard = half;
            rows.push_back(row);
        }
    }
    return rows;
}
#endif

const std::vector<ExportCase> kWebCases = WebCases();

KELT_FAULTS_CASES(WebFaults, kWebCases);

}  // namespace
