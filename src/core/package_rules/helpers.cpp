/*
 * Stateless helpers shared by the rules and by Context: they place sequence numbers, scan
 * formatted strings and conditions, build the text of findings and test the type bits of custom
 * actions. PlacementOf alone decides what a sequence number means, and the ordering and wording
 * helpers build on it. The scans work on views of their input and copy the names they return, so
 * those results outlive the text.
 */
#include "core/package_rules/helpers.h"

namespace keltinst::core::rules {

namespace {

// A condition as a finding quotes it: a long one cut, so that a line stays
// readable (and the output bounded) whatever the package holds.
constexpr std::size_t kMaxQuotedCondition = 400;

// The runs of text between open and the next close, in order.
std::vector<std::wstring_view> Enclosed(std::wstring_view text, wchar_t open, wchar_t close)
{
    std::vector<std::wstring_view> runs;
    std::size_t at = 0;
    while (true) {
        const std::size_t begin = text.find(open, at);
        // The close is sought from the first open, so "[A][B]" gives A and B, but "[A[B]" gives
        // the single run "A[B", which the callers for square brackets reject. An open without a
        // close ends the scan.
        const std::size_t end = begin == std::wstring_view::npos ? begin : text.find(close, begin + 1);
        if (end == std::wstring_view::npos)
            return runs;
        runs.push_back(text.substr(begin + 1, end - begin - 1));
        at = end + 1;
    }
}

bool IsNameStart(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || c == L'_'; }

}  // namespace

std::wstring AsciiLower(std::wstring_view text)
{
    std::wstring lower(text);
    for (wchar_t& c : lower) {
        // Only A to Z change, whatever the locale, so both sides of a comparison are folded alike.
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
    }
    return lower;
}

Placement PlacementOf(std::int32_t sequence)
{
    if (sequence > 0)
        return Placement::InOrder;
    // -4 to -1 are the numbers Windows Installer runs when the install ends; 0 and anything below
    // -4 never run.
    return sequence >= -4 && sequence <= -1 ? Placement::AtEnd : Placement::Never;
}

bool RunsBefore(const SequenceRow& first, const SequenceRow& second)
{
    if (PlacementOf(first.sequence) != Placement::InOrder)
        return false;
    // The end comes after every positive number, so it is tested before the numbers: 1500 runs
    // before -1. A second row that never runs has a number of 0 or less and fails the comparison,
    // and equal numbers give false both ways.
    return PlacementOf(second.sequence) == Placement::AtEnd || first.sequence < second.sequence;
}

std::wstring Number(std::int64_t value) { return std::to_wstring(value); }

std::wstring Position(std::int32_t sequence)
{
    return PlacementOf(sequence) == Placement::AtEnd ? Number(sequence) + L" (the end of the install)"
                                                     : Number(sequence);
}

std::wstring NumberNote(std::int32_t sequence)
{
    // Meant for numbers that are not in order; a positive one would get the text about the end of
    // the install.
    return L"scheduled at " + Number(sequence) +
           (PlacementOf(sequence) == Placement::Never ? L", which never runs" : L", which runs only when the install ends");
}

std::wstring Quoted(std::wstring_view text) { return L"'" + std::wstring(text) + L"'"; }

std::wstring ConditionText(std::wstring_view condition)
{
    if (IsBlankCondition(condition))
        return L"no condition";
    if (condition.size() > kMaxQuotedCondition)
        return Quoted(std::wstring(condition.substr(0, kMaxQuotedCondition)) + L"...");
    return Quoted(condition);
}

bool IsBlankCondition(std::wstring_view condition)
{
    return condition.find_first_not_of(L" \t\r\n") == std::wstring_view::npos;
}

std::wstring AnyOf(const std::vector<const SequenceRow*>& rows)
{
    std::wstring joined;
    for (const SequenceRow* row : rows) {
        // A row without a condition always runs, so the whole OR is true and the blank result says
        // so. An empty list gives the same blank text, so a caller must tell the two apart by the
        // list.
        if (IsBlankCondition(row->condition))
            return {};
        // The brackets keep each condition whole: A and "B AND C" give "(A) OR (B AND C)".
        joined += (joined.empty() ? L"(" : L" OR (") + row->condition + L")";
    }
    return joined;
}

std::wstring Names(const std::vector<const CustomActionRow*>& rows)
{
    std::wstring names;
    for (const CustomActionRow* row : rows)
        names += (names.empty() ? L"" : L", ") + row->action;
    return names;
}

bool EndsWith(std::wstring_view text, std::wstring_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::size_t BracketedFields(std::wstring_view data) { return Enclosed(data, L'<', L'>').size(); }

std::vector<std::wstring> PropertiesRead(std::wstring_view text)
{
    std::vector<std::wstring> names;
    for (const std::wstring_view name : Enclosed(text, L'[', L']')) {
        // The first character leaves out forms that are not plain properties, such as [#file],
        // [%NAME], [~] and [1]. An inner open bracket means nested text, whose name is known only
        // at run time.
        if (!name.empty() && IsNameStart(name[0]) && name.find(L'[') == std::wstring_view::npos)
            names.emplace_back(name);
    }
    return names;
}

std::vector<std::wstring> FilesRead(std::wstring_view text)
{
    std::vector<std::wstring> files;
    for (const std::wstring_view name : Enclosed(text, L'[', L']')) {
        // The size test drops a bare [#], which names no file; [#app.exe] gives app.exe, the key
        // in the File table.
        if (name.size() > 1 && (name[0] == L'#' || name[0] == L'!') && name.find(L'[') == std::wstring_view::npos)
            files.emplace_back(name.substr(1));
    }
    return files;
}

std::vector<std::wstring> BareNamesComparedEqual(std::wstring_view condition)
{
    auto isNamePart = [](wchar_t c) { return IsNameStart(c) || (c >= L'0' && c <= L'9') || c == L'.'; };
    std::vector<std::wstring> names;
    std::set<std::wstring_view> seen;
    std::size_t at = 0;
    while (at < condition.size()) {
        const wchar_t c = condition[at];
        // Text in quotes is a literal, so a name inside it is not read as a property. A quote that
        // is never closed takes the rest of the condition.
        if (c == L'"') {
            const std::size_t end = condition.find(L'"', at + 1);
            at = end == std::wstring_view::npos ? condition.size() : end + 1;
            continue;
        }
        if (!IsNameStart(c)) {
            ++at;
            continue;
        }
        // These prefixes mark component and feature states and environment variables: in $Main=3
        // the name is a component, not a property.
        const bool prefixed = at > 0 && (condition[at - 1] == L'$' || condition[at - 1] == L'?' ||
                                         condition[at - 1] == L'&' || condition[at - 1] == L'!' ||
                                         condition[at - 1] == L'%');
        const std::size_t begin = at;
        while (at < condition.size() && isNamePart(condition[at]))
            ++at;
        std::size_t next = at;
        while (next < condition.size() && (condition[next] == L' ' || condition[next] == L'	'))
            ++next;
        // The tilde makes a comparison ignore case, so NAME ~= "x" counts as equality too. Other
        // operators, such as <> and >=, do not begin with an equals sign and fail the test below.
        if (next < condition.size() && condition[next] == L'~')
            ++next;
        const bool equal = next < condition.size() && condition[next] == L'=';
        const std::wstring_view name = condition.substr(begin, at - begin);
        // seen drops repeats, while names keeps the order of first appearance.
        if (!prefixed && equal && seen.insert(name).second)
            names.emplace_back(name);
    }
    return names;
}

std::set<std::wstring, std::less<>> ListEntries(std::wstring_view list)
{
    std::set<std::wstring, std::less<>> entries;
    std::size_t at = 0;
    // The test is <= so that the text after the last semicolon is read as well: "A; B" gives A and
    // B, and "A;" gives A and an empty entry. at then becomes size + 1 and the loop ends.
    while (at <= list.size()) {
        std::size_t end = list.find(L';', at);
        if (end == std::wstring_view::npos)
            end = list.size();
        std::wstring_view entry = list.substr(at, end - at);
        while (!entry.empty() && entry.front() == L' ')
            entry.remove_prefix(1);
        while (!entry.empty() && entry.back() == L' ')
            entry.remove_suffix(1);
        entries.emplace(entry);
        at = end + 1;
    }
    return entries;
}

// The mask includes the commit bit, so a type that has it fails even if the rollback bit is set.
bool HasRollbackBits(std::int32_t type) { return (type & (kInScript | kRollbackOrCommit)) == (kInScript | kRollback); }

// The rollback and commit bits are cleared before the wanted ones are set, and the rest is kept:
// type 1 becomes 0x501.
std::int32_t WithRollbackBits(std::int32_t type) { return (type & ~kRollbackOrCommit) | kInScript | kRollback; }

std::wstring_view RollbackSuffixOf(std::wstring_view action)
{
    for (const std::wstring_view suffix : {kRollbackSuffix, kRestoreSuffix}) {
        if (EndsWith(action, suffix))
            return suffix;
    }
    return {};
}

bool IsRollback(const CustomActionRow& row)
{
    // Either sign is enough, so an action named as a rollback counts even where its bits are
    // absent. Context's rollback indexes go by the bits alone and do not hold such an action.
    return HasRollbackBits(row.type) || !RollbackSuffixOf(row.action).empty();
}

}  // namespace keltinst::core::rules
