// The settings writers, their removal and the log-file switch, every call failed
// once. Each run starts from its own product key and CustomActionData.
#include "faults/fault_driver.h"

#include "faults/host_window_rows.h"

#include "frame/handles.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using keltfaults::Context;
using keltfaults::Effect;
using keltfaults::ExportCase;

constexpr const wchar_t* kProductKey = L"SOFTWARE\\Halvern\\Halvern Vorlix";

struct Setting {
    const char* setExport;
    const char* setLabel;
    const char* resetExport;
    const wchar_t* valueName;
    bool number;
};

const Setting kSettings[] = {
    {"MsiSetDefaultPathSetting", "MsiSetDefaultPathSetting", "MsiResetDefaultPathSetting", L"DefaultPath", false},
    {"MsiSetImagePathSetting", "MsiSetImagePathSetting", "MsiResetImagePathSetting", L"ImagePath", false},
    {"MsiSetJobPathSetting", "MsiSetJobPathSetting", "MsiResetJobPathSetting", L"JobPath", false},
    {"MsiSetReportPathSetting", "MsiSetReportPathSetting", "MsiResetReportPathSetting", L"ReportPath", false},
    {"MsiSetListenerPortSetting", "MsiSetListenerPortSetting", "MsiResetListenerPortSetting", L"ListenerPort",
     true},
    {"MsiSetPwdFileSetting", "MsiSetPwdFileetting", "MsiResetPwdFileSetting", L"PwdFile", false},
    {"MsiSetPublicKeySetting", "MsiSetPublicKeySetting", "MsiResetPublicKeySetting", L"PublicKey", false},
    {"MsiSetKeywordSetting", "MsiSetKeywordSetting", "MsiResetKeywordSetting", L"Keyword", false},
    {"MsiSetImageKeywordSetting", "MsiSetImageKeywordSetting", "MsiResetImageKeywordSetting", L"ImageKeyword",
     false},
    {"MsiSetMailSetting", "MsiSetMailSetting", "MsiResetMailSetting", L"MailSettings", false},
};

const wchar_t* const kValueNames[] = {L"DefaultPath", L"ImagePath",  L"JobPath", L"ReportPath",   L"ListenerPort",
                                      L"PwdFile",     L"PublicKey",  L"Keyword", L"ImageKeyword", L"MailSettings",
                                      L"LogFile"};

std::wstring Widen(const char* text)
{
    return std::wstring(text, text + std::char_traits<char>::length(text));
}

// The product key as the set-up wants it: present or not, with these values.
struct KeyState {
    bool present = true;
    std::vector<std::pair<std::wstring, std::wstring>> texts;
    std::vector<std::pair<std::wstring, DWORD>> numbers;
};

void PutProductKey(const KeyState& state)
{
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kProductKey);
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, kProductKey);
    if (!state.present)
        return;
    installer::UniqueHkey key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kProductKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(),
                              nullptr),
              ERROR_SUCCESS);
    for (const auto& [name, text] : state.texts)
        RegSetValueExW(key.get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    for (const auto& [name, number] : state.numbers)
        RegSetValueExW(key.get(), name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                       sizeof number);
}

Effect ProductKeyEffect(Context&)
{
    Effect effect;
    effect["key"] = keltfaults::RegistryKeyText(HKEY_LOCAL_MACHINE, kProductKey);
    for (const wchar_t* name : kValueNames)
        effect["value " + keltfaults::Utf8(name)] = keltfaults::RegistryValueText(HKEY_LOCAL_MACHINE, kProductKey, name);
    return effect;
}

// The value an export of the table writes.
const wchar_t* ValueNameOf(const char* exportName)
{
    for (const Setting& setting : kSettings) {
        if (std::strcmp(setting.setExport, exportName) == 0 || std::strcmp(setting.resetExport, exportName) == 0)
            return setting.valueName;
    }
    return L"";
}

ExportCase WriterCase(const char* exportName, const char* label, const char* setupName, KeyState state,
                      std::wstring data)
{
    ExportCase row;
    row.exportName = exportName;
    row.setupName = setupName;
    row.closingLine = L"### " + Widen(label) + L" END ###";
    row.prepare = [state, data](Context& context) {
        PutProductKey(state);
        context.session.SetProperty(L"CustomActionData", data);
    };
    row.effect = ProductKeyEffect;
    row.fallbacks.push_back({"value " + keltfaults::Utf8(ValueNameOf(exportName)), keltfaults::kAsBefore,
                             "a CustomActionData that cannot be read writes nothing", "MsiGetPropertyW"});
    return row;
}

std::vector<ExportCase> SettingsCases()
{
    std::vector<ExportCase> rows;
    const KeyState otherValue{true, {{L"LogFile", L"C:\\Kelt\\setup.log"}}, {}};
    for (const Setting& setting : kSettings) {
        const std::wstring data = setting.number ? L"  8080\r\n" : L"  C:\\Kelt Data\\new value \t\r\n";
        KeyState existing = otherValue;
        if (setting.number)
            existing.numbers.push_back({setting.valueName, 1234});
        else
            existing.texts.push_back({setting.valueName, L"C:\\old value"});
        rows.push_back(WriterCase(setting.setExport, setting.setLabel, "NewValue", otherValue, data));
        rows.push_back(WriterCase(setting.resetExport, setting.resetExport, "ExistingValue", existing, data));
    }
    // The key made by the writer, and a value that Set keeps.
    rows.push_back(WriterCase("MsiSetDefaultPathSetting", "MsiSetDefaultPathSetting", "NoKey", KeyState{false, {}, {}},
                              L"C:\\Kelt Data"));
    ExportCase kept = WriterCase("MsiSetListenerPortSetting", "MsiSetListenerPortSetting", "KeptValue",
                                 KeyState{true, {}, {{L"ListenerPort", 4321}}}, L"8080");
    kept.fallbacks.push_back({"value ListenerPort", "type 4:901f0000",
                              "a failed query of the existing value counts as absent, so Set writes"});
    rows.push_back(kept);

    ExportCase removal;
    removal.exportName = "MsiDeleteSettings";
    removal.setupName = "AllValues";
    removal.closingLine = L"### MsiCheckAndDeleteSettings END ###";
    removal.prepare = [](Context&) {
        KeyState all{true, {{L"LogFile", L"C:\\Kelt\\setup.log"}}, {{L"ListenerPort", 8080}}};
        for (const wchar_t* name : kValueNames) {
            if (std::wstring(name) != L"ListenerPort" && std::wstring(name) != L"LogFile")
                all.texts.push_back({name, std::wstring(L"value of ") + name});
        }
        PutProductKey(all);
    };
    removal.effect = ProductKeyEffect;
    rows.push_back(removal);

    for (const bool keyPresent : {true, false}) {
        ExportCase activate;
        activate.exportName = "MsiActivateLogFile";
        activate.setupName = keyPresent ? "KeyPresent" : "NoKey";
        activate.closingLine = L"### MsiActivateLogFile END ###";
        activate.prepare = [keyPresent](Context& context) {
            PutProductKey(KeyState{keyPresent, {{L"DefaultPath", L"C:\\Kelt"}}, {}});
            context.session.SetProperty(L"LOGFILE_PATH", L"C:\\Kelt Logs\\product.log");
        };
        activate.effect = ProductKeyEffect;
        activate.fallbacks.push_back({"value LogFile", keltfaults::kAsBefore,
                                      "a LOGFILE_PATH that cannot be read writes nothing", "MsiGetPropertyW"});
        rows.push_back(activate);
    }

    ExportCase deactivate;
    deactivate.exportName = "MsiDeactivateLogFile";
    deactivate.setupName = "ValuePresent";
    deactivate.closingLine = L"### MsiDeactivateLogFile END ###";
    deactivate.prepare = [](Context&) {
        PutProductKey(KeyState{true, {{L"LogFile", L"C:\\Kelt Logs\\product.log"}, {L"JobPath", L"C:\\Jobs"}}, {}});
    };
    deactivate.effect = ProductKeyEffect;
    rows.push_back(deactivate);
    rows.push_back(keltfaults::HostWindowRow(
        WriterCase("MsiResetJobPathSetting", "MsiResetJobPathSetting", "ExistingValue",
                   KeyState{true, {{L"JobPath", L"C:\\old jobs"}}, {}}, L""),
        {{L"CustomActionData", L" C:\\Kelt Jobs\r\n"}}));
    return rows;
}

const std::vector<ExportCase> kSettingsCases = SettingsCases();

KELT_FAULTS_CASES(SettingsFaults, kSettingsCases);

}  // namespace
