// Calls every export of keltinst.dll, loaded as a package would load it, with
// bad input: no session and no host window, a handle that is not a session, and
// real sessions whose input properties are missing, empty, very long or made of
// characters that parsers and formats trip over. Each call must return a code
// its action allows, leave no handle open, and come back.
#include "common/desktop_shell.h"
#include "common/installer_session.h"
#include "common/test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>

namespace {

using kelttest::InstallerSession;

using CustomAction = UINT(__stdcall*)(MSIHANDLE);
using HostEntry = UINT(__stdcall*)(const wchar_t*, const wchar_t*);

enum class Allowed {
    SuccessOrFailure,  // 0 or 1603
    Zero,
    IrpStackSize,      // 0, 2 or 1603
    PropertyStore,     // 0 or the code of a failed property store
    SquidResult,       // 0, 2 or the code of a failed property store
    ReachableOrNot,    // 0 or 2
    Browser,           // 0, 1 or 2
    AnyCode,           // the thread's last-error code after a failed store
};

struct Export {
    const char* name;
    Allowed allowed;
    bool hostEntry = false;
};

const Export kExports[] = {
    {"MsiInstall", Allowed::SuccessOrFailure},
    {"MsiUninstall", Allowed::SuccessOrFailure},
    {"MsiInstallHinfSection", Allowed::SuccessOrFailure},
    {"MsiUpdateHinfSection", Allowed::SuccessOrFailure},
    {"MsiUninstallHinfSection", Allowed::SuccessOrFailure},
    {"MsiIncreaseIrpStackSize", Allowed::IrpStackSize},
    {"MsiAddService", Allowed::SuccessOrFailure},
    {"MsiRemoveService", Allowed::SuccessOrFailure},
    {"MsiGetInstallationHash", Allowed::AnyCode},
    {"MsiGetInstalledOem", Allowed::AnyCode},
    {"MsiDeregisterService", Allowed::Zero},
    {"MsiActivateLogFile", Allowed::Zero},
    {"MsiDeactivateLogFile", Allowed::Zero},
    {"MsiCheckSupportedVersion", Allowed::Zero},
    {"MsiSetSQUID", Allowed::SquidResult},
    {"MsiCheckHttpConnection", Allowed::ReachableOrNot},
    {"MsiStartNonElevatedBrowser", Allowed::Browser},
    {"MsiStartNonElevatedBrowserWithParameter", Allowed::Browser},
    {"MsiDetectWindowVersionAndSetOwnVersionNT", Allowed::PropertyStore},
    {"MsiDeleteSettings", Allowed::Zero},
    {"MsiSetDefaultPathSetting", Allowed::Zero},
    {"MsiResetDefaultPathSetting", Allowed::Zero},
    {"MsiSetImagePathSetting", Allowed::Zero},
    {"MsiResetImagePathSetting", Allowed::Zero},
    {"MsiSetJobPathSetting", Allowed::Zero},
    {"MsiResetJobPathSetting", Allowed::Zero},
    {"MsiSetReportPathSetting", Allowed::Zero},
    {"MsiResetReportPathSetting", Allowed::Zero},
    {"MsiSetListenerPortSetting", Allowed::Zero},
    {"MsiResetListenerPortSetting", Allowed::Zero},
    {"MsiSetPwdFileSetting", Allowed::Zero},
    {"MsiResetPwdFileSetting", Allowed::Zero},
    {"MsiSetPublicKeySetting", Allowed::Zero},
    {"MsiResetPublicKeySetting", Allowed::Zero},
    {"MsiSetKeywordSetting", Allowed::Zero},
    {"MsiResetKeywordSetting", Allowed::Zero},
    {"MsiSetImageKeywordSetting", Allowed::Zero},
    {"MsiResetImageKeywordSetting", Allowed::Zero},
    {"MsiSetMailSetting", Allowed::Zero},
    {"MsiResetMailSetting", Allowed::Zero},
    {"InstallFunc", Allowed::SuccessOrFailure, true},
    {"UninstallFunc", Allowed::SuccessOrFailure, true},
    {"InstallHinfSectionFunc", Allowed::SuccessOrFailure, true},
    {"UninstallHinfSectionFunc", Allowed::SuccessOrFailure, true},
};

bool IsAllowed(Allowed allowed, UINT result)
{
    switch (allowed) {
    case Allowed::SuccessOrFailure:
        return result == 0 || result == 1603;
    case Allowed::Zero:
        return result == 0;
    case Allowed::IrpStackSize:
        return result == 0 || result == 2 || result == 1603;
    case Allowed::PropertyStore:
        return result == 0 || result == ERROR_INVALID_HANDLE;
    case Allowed::SquidResult:
        return result == 0 || result == 2 || result == ERROR_INVALID_HANDLE;
    case Allowed::ReachableOrNot:
        return result == 0 || result == 2;
    case Allowed::Browser:
        return result <= 2;
    case Allowed::AnyCode:
        return true;
    }
    return false;
}

// Input properties of every action of the module.
const wchar_t* const kInputProperties[] = {
    L"CustomActionData", L"LOGFILE_PATH",    L"PRODUCT_SERVICENAME", L"SupportedVersionNTMin",
    L"SupportedVersionNTMax", L"PRODUCT_ID", L"HASH_VALUE",          L"OpenNonElevatedURL",
    L"PRODUCT_LANGUAGE", L"PRODUCT_VERSION", L"INSTALLATION_TYPE",
};

const std::wstring kAwkward = L"<%s%n%x\"\\\\\\>\"<'%%>\u00fc\u20ac\xD834\xDD1E\u4e2d";

struct Shape {
    const char* name;
    bool set;
    std::wstring value;
};

const Shape kShapes[] = {
    {"Missing", false, L""},
    {"Empty", true, L""},
    {"Long4K", true, std::wstring(4096, L'x')},
    {"Long64K", true, std::wstring(65536, L'x')},
    {"Bracketed4K", true, L"<" + std::wstring(4096, L'x') + L"><" + std::wstring(4096, L'y') + L">"},
    {"Awkward", true, kAwkward},
    {"BracketedAwkward", true, L"<" + kAwkward + L"><" + kAwkward + L">"},
    {"LoneBrackets", true, L"<<<>>><><"},
};

HMODULE LoadModule()
{
    static HMODULE module = [] {
        const std::wstring path = kelttest::EnvironmentPath(L"KELT_BIN") + L"\\keltinst.dll";
        return LoadLibraryW(path.c_str());
    }();
    return module;
}

// Wine's GetProcessHandleCount is a stub that reports 0, and its handle table
// hands out the lowest free slot: a handle left open moves the slot that the
// next new handle gets.
std::uintptr_t NextHandleSlot()
{
    const HANDLE probe = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const auto slot = reinterpret_cast<std::uintptr_t>(probe);
    CloseHandle(probe);
    return slot;
}

TEST(HandleProbe, SeesAHandleLeftOpen)
{
    const std::uintptr_t before = NextHandleSlot();
    const HANDLE leaked = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    EXPECT_NE(NextHandleSlot(), before);
    CloseHandle(leaked);
    EXPECT_EQ(NextHandleSlot(), before);
}

// Runs call on a thread of its own and waits at most two minutes for it. The
// thread's handle is closed before the caller probes the handle table again.
bool CallWithin(const std::function<void()>& call)
{
    struct Context {
        std::function<void()> call;
    } context{call};
    const installer::UniqueKernelHandle thread(CreateThread(
        nullptr, 0,
        [](LPVOID parameter) -> DWORD {
            static_cast<Context*>(parameter)->call();
            return 0;
        },
        &context, 0, nullptr));
    return thread && WaitForSingleObject(thread.get(), 120000) == WAIT_OBJECT_0;
}

class BadInputSweep : public testing::TestWithParam<Export> {
protected:
    void SetUp() override
    {
        ASSERT_NE(LoadModule(), nullptr) << "keltinst.dll not found in KELT_BIN";
        entry_ = GetProcAddress(LoadModule(), GetParam().name);
        ASSERT_NE(entry_, nullptr) << GetParam().name << " is not exported";
        // The browser launches go through the desktop process when it serves;
        // under Wine that process can hang unless the launch chain's objects
        // are kept (see PrepareDesktopShell). The launches may fail here.
        if (GetParam().allowed == Allowed::Browser)
            kelttest::PrepareDesktopShell(60000);
    }

    // One call; checks the result code and that the call comes back.
    void Expect(const std::string& label, const std::function<UINT()>& call)
    {
        UINT result = 0;
        SetLastError(0);
        ASSERT_TRUE(CallWithin([&] { result = call(); })) << label << ": did not return within two minutes";
        EXPECT_TRUE(IsAllowed(GetParam().allowed, result)) << label << ": result " << result;
        // The table of results, for reading the sweep's output.
        std::printf("sweep %s %s: %u\n", GetParam().name, label.c_str(), result);
    }

    FARPROC entry_ = nullptr;
};

TEST_P(BadInputSweep, ReturnsAllowedCodesAndLeaksNoHandle)
{
    if (GetParam().hostEntry) {
        const auto entry = reinterpret_cast<HostEntry>(reinterpret_cast<void*>(entry_));
        const std::wstring longText(4096, L'x');
        const std::wstring longPath = L"Z:\\" + std::wstring(70000, L'p') + L".inf";
        struct Arguments {
            const char* name;
            const wchar_t* inf;
            const wchar_t* hardwareId;
        };
        const Arguments cases[] = {
            {"BothNull", nullptr, nullptr},
            {"InfNull", nullptr, L"*KELTSWEEP"},
            {"HardwareIdNull", L"Z:\\no\\such.inf", nullptr},
            {"Empty", L"", L""},
            {"Long", longText.c_str(), longText.c_str()},
            {"VeryLongPath", longPath.c_str(), L"KELTSWEEP\\NONE"},
            {"Awkward", kAwkward.c_str(), kAwkward.c_str()},
            {"MissingInf", L"Z:\\no\\such\\folder\\kelt.inf", L"*KELTSWEEP_NOSUCH"},
        };
        // One warm-up call loads what the platform keeps loaded afterwards.
        entry(L"Z:\\no\\such.inf", L"*KELTSWEEP_NOSUCH");
        const std::uintptr_t before = NextHandleSlot();
        for (const Arguments& c : cases)
            Expect(c.name, [&] { return entry(c.inf, c.hardwareId); });
        EXPECT_EQ(NextHandleSlot(), before) << "handles left open";
        return;
    }

    const auto action = reinterpret_cast<CustomAction>(reinterpret_cast<void*>(entry_));
    {
        InstallerSession warmUp;
        action(warmUp.Handle());
    }
    const std::uintptr_t before = NextHandleSlot();
    Expect("NoSessionNoWindow", [&] { return action(0); });
    Expect("NotASession", [&] { return action(0xDEAD); });
    for (const Shape& shape : kShapes) {
        InstallerSession session;
        if (shape.set)
            for (const wchar_t* name : kInputProperties)
                session.SetProperty(name, shape.value);
        Expect(shape.name, [&] { return action(session.Handle()); });
        // Every line is bounded: nothing longer than the longest input plus its frame.
        for (const std::wstring& line : session.Lines())
            EXPECT_LE(line.size(), 65536u + 1024u) << shape.name;
    }
    EXPECT_EQ(NextHandleSlot(), before) << "handles left open";
}

INSTANTIATE_TEST_SUITE_P(Exports, BadInputSweep, testing::ValuesIn(kExports),
                         [](const testing::TestParamInfo<Export>& param) { return std::string(param.param.name); });

}  // namespace
