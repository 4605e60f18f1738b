// What the package rules share: the module's facts that several rules read, the
// CustomAction type bits, where a sequence number puts an action, and the text
// forms every finding uses.
#pragma once

#include "core/package_rules.h"

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace keltinst::core::rules {

// CustomAction.Type bits.
inline constexpr std::int32_t kBaseTypeMask = 0x3F;
inline constexpr std::int32_t kDllFromBinary = 1;
inline constexpr std::int32_t kPropertyFromText = 51;
inline constexpr std::int32_t kDirectoryFromText = 35;
inline constexpr std::int32_t kContinue = 0x40;
inline constexpr std::int32_t kRollbackOrCommit = 0x300;
inline constexpr std::int32_t kRollback = 0x100;
inline constexpr std::int32_t kInScript = 0x400;
inline constexpr std::int32_t kNoImpersonate = 0x800;

inline constexpr std::wstring_view kRollbackSuffix = L".Rollback";
// A Reset's second rollback: the same export again, with the value it overwrote.
inline constexpr std::wstring_view kRestoreSuffix = L".Restore";

// A settings rollback takes the values away again: the package keeps it from
// running where the values were there before the install.
inline constexpr std::wstring_view kDeleteSettings = L"MsiDeleteSettings";

// The product's settings under its key (HKLM, 64-bit view): the values the
// settings actions write and MsiDeleteSettings deletes. A Reset's old value can
// be read back by AppSearch and written again, except a number (AppSearch gives
// "#N", which the writer takes as 0).
inline constexpr std::wstring_view kProductKey = L"SOFTWARE\\Halvern\\Halvern Vorlix";
struct Setting {
    std::wstring_view reset;
    std::wstring_view value;
    bool restorable;
};
inline constexpr Setting kSettings[] = {
    {L"MsiResetDefaultPathSetting", L"DefaultPath", true},
    {L"MsiResetImagePathSetting", L"ImagePath", true},
    {L"MsiResetJobPathSetting", L"JobPath", true},
    {L"MsiResetReportPathSetting", L"ReportPath", true},
    {L"MsiResetListenerPortSetting", L"ListenerPort", false},
    {L"MsiResetPwdFileSetting", L"PwdFile", true},
    {L"MsiResetPublicKeySetting", L"PublicKey", true},
    {L"MsiResetKeywordSetting", L"Keyword", true},
    {L"MsiResetImageKeywordSetting", L"ImageKeyword", true},
    {L"MsiResetMailSetting", L"MailSettings", true},
};
inline constexpr std::wstring_view kLogFileValue = L"LogFile";

// The key of Wine's own plug-and-play bus driver, which every Wine prefix has
// and Windows never: a package finds its engine by it.
inline constexpr std::wstring_view kWineMarkerKey = L"SYSTEM\\CurrentControlSet\\Services\\winebus";

template <typename Value>
using ByName = std::map<std::wstring_view, Value, std::less<>>;

std::wstring AsciiLower(std::wstring_view text);

// Where a sequence number puts an action: positive numbers run in their order;
// -1 to -4 run only when the install ends (success, user exit, fatal error,
// suspension), after every numbered action; 0 and the other negative numbers
// never run.
enum class Placement { InOrder, AtEnd, Never };
Placement PlacementOf(std::int32_t sequence);

// Whether an action scheduled at first runs before one scheduled at second.
bool RunsBefore(const SequenceRow& first, const SequenceRow& second);

std::wstring Number(std::int64_t value);

// A sequence number as a finding gives it.
std::wstring Position(std::int32_t sequence);

// What a number that is not in the order of the sequence means.
std::wstring NumberNote(std::int32_t sequence);

std::wstring Quoted(std::wstring_view text);

// A condition as a finding quotes it, a long one cut.
std::wstring ConditionText(std::wstring_view condition);

bool IsBlankCondition(std::wstring_view condition);

// The conditions of several actions joined: true where any of them runs.
std::wstring AnyOf(const std::vector<const SequenceRow*>& rows);

std::wstring Names(const std::vector<const CustomActionRow*>& rows);

bool EndsWith(std::wstring_view text, std::wstring_view suffix);

// The bracketed fields of a CustomActionData template, each from a "<" to the
// next ">".
std::size_t BracketedFields(std::wstring_view data);

// The plain properties a formatted text reads ("[NAME]"; not "[#file]", "[$comp]",
// "[%env]", "[\x]", "[~]" or "[1]").
std::vector<std::wstring> PropertiesRead(std::wstring_view text);

// The files a formatted text names by key ("[#file]" its path, "[!file]" its short path).
std::vector<std::wstring> FilesRead(std::wstring_view text);

// The names a condition compares equal to something ("NAME=..." or "NAME ~=
// ..."), outside string literals, without a prefix ($, ?, &, !, %): each once,
// in order. Linear in the condition.
std::vector<std::wstring> BareNamesComparedEqual(std::wstring_view condition);

// The entries of a list separated by ";", without the blanks around each.
std::set<std::wstring, std::less<>> ListEntries(std::wstring_view list);

bool HasRollbackBits(std::int32_t type);

// The type of a rollback action written without its bits.
std::int32_t WithRollbackBits(std::int32_t type);

// The suffix that names an action as a rollback, or an empty one.
std::wstring_view RollbackSuffixOf(std::wstring_view action);

// An action that undoes another: by its bits, or by its name when the bits are
// missing (which KELT005 reports).
bool IsRollback(const CustomActionRow& row);

}  // namespace keltinst::core::rules
