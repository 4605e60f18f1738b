#include "core/inf_strings.h"

#include "core/text_case.h"


namespace keltinst::core {

namespace {

// The carriage return is here because lines from CR LF files still carry it.
constexpr std::wstring_view kBlanks = L" \t\r";

std::wstring_view Trimmed(std::wstring_view text)
{
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::wstring_view::npos)
        return {};
    const std::size_t last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

std::wstring ValueText(std::wstring_view text)
{
    text = Trimmed(text);
    std::wstring value;
    if (!text.empty() && text.front() == L'"') {
        for (std::size_t i = 1; i < text.size(); ++i) {
            if (text[i] != L'"') {
                value.push_back(text[i]);
                continue;
            }
            // A doubled quote is looked for before the closing one: "a ""b"" c" gives a "b" c.
            // Whatever follows the closing quote is ignored, and without a closing quote the value
            // runs to the end of the trimmed text.
            if (i + 1 < text.size() && text[i + 1] == L'"') {
                value.push_back(L'"');
                ++i;
                continue;
            }
            break;
        }
        return value;
    }
    // Without a ";" find returns npos and substr takes the whole text. The second trim removes
    // blanks left in front of the comment.
    return std::wstring(Trimmed(text.substr(0, text.find(L';'))));
}

}  // namespace

void InfStrings::AddLine(std::wstring_view line)
{
    if (place_ == Place::After)
        return;
    const std::wstring_view text = Trimmed(line);
    if (!text.empty() && text.front() == L'[') {
        const std::size_t close = text.find(L']');
        const bool strings = close != std::wstring_view::npos &&
                             EqualsIgnoringCase(Trimmed(text.substr(1, close - 1)), L"Strings");
        if (place_ == Place::Inside)
            place_ = Place::After;
        else if (strings)
            place_ = Place::Inside;
        return;
    }
    if (place_ != Place::Inside || text.empty() || text.front() == L';')
        return;
    const std::size_t equals = text.find(L'=');
    if (equals == std::wstring_view::npos)
        return;
    const std::wstring_view key = Trimmed(text.substr(0, equals));
    if (key.empty())
        return;
    std::wstring value = ValueText(text.substr(equals + 1));
    const std::size_t characters = key.size() + value.size();
    if (entries_.size() >= kEntryCapacity || characters > kCapacity - kept_)
        return;
    if (entries_.emplace(UpperCased(key), std::move(value)).second)
        kept_ += characters;
}

std::wstring InfStrings::Resolve(std::wstring_view field) const
{
    if (field.find(L'%') == std::wstring_view::npos)
        return std::wstring(field);
    std::wstring resolved;
    std::size_t start = 0;
    // With name set to disk, "5%% of %name%" is built as "5", "%", " of ", "disk". The search
    // resumes at start, behind the closing sign, so that sign never opens the next token.
    for (std::size_t open = field.find(L'%'); open != std::wstring_view::npos; open = field.find(L'%', start)) {
        const std::size_t close = field.find(L'%', open + 1);
        if (close == std::wstring_view::npos)
            return std::wstring(field);
        resolved.append(field.substr(start, open - start));
        const std::wstring_view name = field.substr(open + 1, close - open - 1);
        if (name.empty()) {
            resolved.push_back(L'%');
        } else {
            const auto value = entries_.find(UpperCased(name));
            if (value == entries_.end())
                return std::wstring(field);
            // The value goes in as stored and is not searched again, so a percent sign inside it
            // starts no further token.
            resolved += value->second;
        }
        // Testing after each token stops a field with many long values from growing far beyond the
        // limit.
        if (resolved.size() > kFieldCapacity)
            return std::wstring(field);
        start = close + 1;
    }
    resolved.append(field.substr(start));
    if (resolved.size() > kFieldCapacity)
        return std::wstring(field);
    return resolved;
}

}  // namespace keltinst::core
