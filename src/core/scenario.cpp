/*
 * Parses the line-based scenario language, steps with the checks that follow them, into a
 * Scenario, and expands ${NAME} variables in text. ParseScenario clears its outputs and starts a
 * Parser, whose Lines cuts a file into lines and whose Line passes each to the handler for its
 * keyword. Between lines, block_ and group_ say where the next line or check is stored. An include
 * runs Lines again on a second file with the same state, which is how its groups become available
 * to later steps. The first problem ends the parse through Fail.
 */
#include "core/scenario.h"

#include "core/scenario_kinds.h"

#include <algorithm>

namespace keltinst::core {

namespace {

using namespace scenario_text;

bool IsBlank(wchar_t c)
{
    return c == L' ' || c == L'\t';
}

std::wstring_view Trim(std::wstring_view text)
{
    // A carriage return is trimmed as well, so files with CR LF line ends read the same as those
    // with LF alone.
    while (!text.empty() && (IsBlank(text.front()) || text.front() == L'\r'))
        text.remove_prefix(1);
    while (!text.empty() && (IsBlank(text.back()) || text.back() == L'\r'))
        text.remove_suffix(1);
    return text;
}

// What follows the first word of a trimmed line, trimmed: the free text of
// "about" and "skip".
std::wstring_view RestAfterWords(std::wstring_view line, std::size_t words)
{
    // Counts words by blanks alone and knows nothing of quotes, so quote marks in the remaining
    // text are kept as typed. The result is a view into line.
    for (std::size_t i = 0; i < words; ++i) {
        line = Trim(line);
        std::size_t end = 0;
        while (end < line.size() && !IsBlank(line[end]))
            ++end;
        line.remove_prefix(end);
    }
    return Trim(line);
}

class Parser {
public:
    Parser(Scenario& scenario, ScenarioError& error, const ScenarioIncludeReader& reader)
        : scenario_(scenario), error_(error), reader_(reader)
    {
    }

    // Statements that are missing altogether can be noticed only after the last line, so these
    // errors carry the number of that line.
    bool Run(std::wstring_view text)
    {
        if (!Lines(text))
            return false;
        const std::size_t number = lines_;
        if (scenario_.name.empty())
            return Fail(number, L"no \"scenario NAME\" statement");
        if (scenario_.steps.empty())
            return Fail(number, L"no step");
        return true;
    }

private:
    // Every line of a file (the scenario's or an included one), and what must
    // be closed at its end.
    bool Lines(std::wstring_view text)
    {
        if (text.size() > kScenarioMaxBytes)
            return Fail(0, L"the file is larger than " + std::to_wstring(kScenarioMaxBytes) + L" characters");
        std::size_t number = 0;
        // A line feed at the end of the text does not start another line: "a" and "a" with a line
        // feed both count as one line, and an empty text has none.
        while (!text.empty()) {
            const std::size_t end = text.find(L'\n');
            std::wstring_view raw = text.substr(0, end);
            text.remove_prefix(end == std::wstring_view::npos ? text.size() : end + 1);
            ++number;
            // Measured before trimming, so indentation and a carriage return count towards the
            // limit.
            if (raw.size() > kScenarioMaxLineLength)
                return Fail(number, L"the line is longer than " + std::to_wstring(kScenarioMaxLineLength) +
                                        L" characters");
            if (!Line(number, Trim(raw)))
                return false;
        }
        lines_ = number;
        // Tested at the end of each file, so an included file cannot leave a block or group open
        // for the file that includes it.
        if (block_ != nullptr)
            return Fail(number, L"a block is not closed with \"end\"");
        if (group_ != nullptr)
            return Fail(number, L"a group is not closed with \"end-group\"");
        return true;
    }

    bool Fail(std::size_t line, std::wstring message)
    {
        // Records the place and returns false, so a handler can report and stop in one statement.
        // file_ is empty for the scenario's own text and names the included file while one is
        // read.
        error_.line = line;
        error_.message = std::move(message);
        error_.file = file_;
        return false;
    }

    bool IncludeStatement(std::size_t number, const std::vector<std::wstring>& words)
    {
        if (!BeforeSteps(number, L"include"))
            return false;
        const std::wstring suffix = L".checks";
        // The name must have something before the suffix, and no slash, backslash or colon, so the
        // reader is never handed a path. The suffix matches in either case.
        if (words.size() != 2 || words[1].size() <= suffix.size() ||
            words[1].find_first_of(L"\\/:") != std::wstring::npos ||
            !EqualNoCase(std::wstring_view(words[1]).substr(words[1].size() - suffix.size()), suffix))
            return Fail(number, L"\"include\" takes one plain file name ending in .checks");
        // Includes cannot nest: in an included file Line accepts nothing but groups, so Lines runs
        // at most two deep.
        if (includes_ >= kScenarioMaxIncludes)
            return Fail(number, L"more than " + std::to_wstring(kScenarioMaxIncludes) + L" includes");
        ++includes_;
        std::wstring text;
        // Without a reader, any include fails here with the same message.
        if (!reader_ || !reader_(words[1], text))
            return Fail(number, L"cannot read " + words[1]);
        // Set only after the read, so a file that cannot be read is reported at the include
        // statement in the including file. From here on errors and checks carry the included name.
        file_ = words[1];
        const std::size_t lines = lines_;
        if (!Lines(text))
            return false;
        file_.clear();
        lines_ = lines;
        return true;
    }

    bool Line(std::size_t number, std::wstring_view line)
    {
        // Comes first because the lines of a block are data: a line that starts with # or with a
        // keyword is stored, and only "end" closes the block.
        if (block_ != nullptr) {
            if (line == L"end") {
                block_ = nullptr;
                return true;
            }
            if (line.empty())
                return true;
            if (block_->size() >= kScenarioMaxBlockLines)
                return Fail(number, L"more than " + std::to_wstring(kScenarioMaxBlockLines) + L" lines in a block");
            // Blank lines in a block are dropped above, so an empty line that matters is written
            // as (empty).
            block_->emplace_back(line == L"(empty)" ? std::wstring_view() : line);
            return true;
        }
        if (line.empty() || line.front() == L'#')
            return true;
        std::vector<std::wstring> words;
        // Success means at least one word, which the use of front() below relies on.
        if (!SplitScenarioWords(line, words))
            return Fail(number, L"an open quote or more than " + std::to_wstring(kScenarioMaxWords) + L" words");
        const std::wstring keyword = words.front();
        // Applies outside a group only; the lines inside a group are judged further down, the same
        // way for both kinds of file.
        if (!file_.empty() && group_ == nullptr && keyword != L"group")
            return Fail(number, L"an included file holds groups only, not \"" + keyword + L"\"");
        // Blank lines and comments may still come before the name, as they have returned above.
        if (scenario_.name.empty() && keyword != L"scenario")
            return Fail(number, L"the first statement must be \"scenario NAME\"");
        if (group_ != nullptr) {
            if (keyword == L"end-group") {
                if (words.size() != 1)
                    return Fail(number, L"\"end-group\" takes nothing");
                group_ = nullptr;
                return true;
            }
            // These words are refused by name to give a clear message; any other word goes on to
            // CheckStatement, which rejects those it does not know.
            if (IsOneOf(keyword, {L"scenario", L"about", L"package", L"touch", L"step", L"skip", L"only", L"timeout",
                                  L"group", L"use"}))
                return Fail(number, L"a group holds checks only, not \"" + keyword + L"\"");
            return CheckStatement(number, words);
        }
        if (keyword == L"group")
            return GroupStatement(number, words);
        if (keyword == L"include")
            return IncludeStatement(number, words);
        if (keyword == L"use")
            return UseStatement(number, words);
        if (keyword == L"scenario")
            return NameStatement(number, words);
        if (keyword == L"about") {
            // Takes the text from the raw line, so its quotes and inner blanks survive. The line
            // has already been split into words, though, so a word that opens a quote without
            // closing it, or too many words, fails before this point. A second "about" replaces
            // the first.
            scenario_.about = std::wstring(RestAfterWords(line, 1));
            return true;
        }
        if (keyword == L"package")
            return PackageStatement(number, words);
        if (keyword == L"touch")
            return TouchStatement(number, words);
        if (keyword == L"step")
            return StepStatement(number, words);
        if (keyword == L"skip" || keyword == L"only")
            return SkipStatement(number, words, line);
        if (keyword == L"timeout")
            return TimeoutStatement(number, words);
        // Whatever is no statement of its own is taken for a check, so a misspelt keyword ends up
        // as an unknown statement there.
        return CheckStatement(number, words);
    }

    bool NameStatement(std::size_t number, const std::vector<std::wstring>& words)
    {
        if (!scenario_.name.empty())
            return Fail(number, L"a second \"scenario\" statement");
        if (words.size() != 2)
            return Fail(number, L"\"scenario\" takes one name");
        if (!IsPlainName(words[1]))
            return Fail(number, L"a scenario name is at most 64 of a-z, 0-9, - and _");
        scenario_.name = words[1];
        return true;
    }

    static bool IsPlainName(const std::wstring& name)
    {
        // Only lower-case ASCII letters are allowed, so two names cannot differ by case alone.
        return !name.empty() && name.size() <= 64 && std::all_of(name.begin(), name.end(), [](wchar_t c) {
            return (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') || c == L'-' || c == L'_';
        });
    }

    bool GroupStatement(std::size_t number, const std::vector<std::wstring>& words)
    {
        if (words.size() != 2 || !IsPlainName(words[1]))
            return Fail(number, L"\"group\" takes one name of a-z, 0-9, - and _");
        if (FindGroup(words[1]) != nullptr)
            return Fail(number, L"a second group " + words[1]);
        if (groups_.size() >= kScenarioMaxGroups)
            return Fail(number, L"more than " + std::to_wstring(kScenarioMaxGroups) + L" groups");
        groups_.push_back({words[1], {}});
        // Points into the last element of groups_, which would dangle if the vector grew. That
        // cannot happen while the group is open: Line refuses a nested "group", and "end-group"
        // clears the pointer.
        group_ = &groups_.back().checks;
        return true;
    }

    // The group's checks, copied into the step: each keeps the line it has in
    // the group, which a failure names.
    bool UseStatement(std::size_t number, const std::vector<std::wstring>& words)
    {
        if (scenario_.steps.empty())
            return Fail(number, L"\"use\" belongs to a step");
        if (words.size() != 2)
            return Fail(number, L"\"use\" takes one group name");
        const std::vector<ScenarioCheck>* checks = FindGroup(words[1]);
        // Looked up at once, so a group must be defined above its first use; it may stand between
        // steps.
        if (checks == nullptr)
            return Fail(number, L"no group " + words[1] + L" above");
        ScenarioStep& step = scenario_.steps.back();
        for (const ScenarioCheck& check : *checks) {
            // Tested for each copy, as the step may already hold checks of its own or from another
            // group.
            if (step.checks.size() >= kScenarioMaxChecks)
                return Fail(number, L"more than " + std::to_wstring(kScenarioMaxChecks) + L" checks in a step");
            if (!Count(number, Size(check)))
                return false;
            step.checks.push_back(check);
        }
        return true;
    }

    // The pointer holds until the next group is added; callers use it at once and do not store it.
    const std::vector<ScenarioCheck>* FindGroup(const std::wstring& name) const
    {
        for (const Group& group : groups_) {
            if (group.name == name)
                return &group.checks;
        }
        return nullptr;
    }

    static std::size_t Size(const ScenarioCheck& check)
    {
        // Each argument and line counts one extra, so that even empty ones use up the allowance. A
        // kind of 4 characters with arguments of 1 and 2 characters counts 4 + 2 + 3 = 9.
        std::size_t size = check.kind.size();
        for (const std::wstring& arg : check.args)
            size += arg.size() + 1;
        for (const std::wstring& line : check.lines)
            size += line.size() + 1;
        return size;
    }

    // Groups let a small file stand for many checks: what the steps hold after
    // every "use" is capped too.
    bool Count(std::size_t number, std::size_t size)
    {
        // Adds up over the whole scenario, not per step. Checks written directly under a step are
        // not counted here; the size limit on the file already bounds those.
        used_ += size;
        if (used_ > kScenarioMaxCheckText)
            return Fail(number, L"the steps' checks hold more than " + std::to_wstring(kScenarioMaxCheckText) +
                                    L" characters");
        return true;
    }

    bool BeforeSteps(std::size_t number, std::wstring_view keyword)
    {
        if (!scenario_.steps.empty())
            return Fail(number, L"\"" + std::wstring(keyword) + L"\" must come before the first step");
        return true;
    }

    bool PackageStatement(std::size_t number, const std::vector<std::wstring>& words)
    {
        if (!BeforeSteps(number, L"package"))
            return false;
        if (words.size() != 2)
            return Fail(number, L"\"package\" takes one file name");
        const std::wstring& file = words[1];
        // Fewer than 5 characters would leave nothing before ".msi"; the test also keeps the
        // substr below from starting before the text.
        if (file.find_first_of(L"\\/:") != std::wstring::npos || file.size() < 5 ||
            !EqualNoCase(std::wstring_view(file).substr(file.size() - 4), L".msi"))
            return Fail(number, L"a package is a plain file name ending in .msi");
        if (scenario_.packages.size() >= kScenarioMaxPackages)
            return Fail(number, L"more than " + std::to_wstring(kScenarioMaxPackages) + L" packages");
        scenario_.packages.push_back(file);
        return true;
    }

    bool TouchStatement(std::size_t number, const std::vector<std::wstring>& words)
    {
        if (!BeforeSteps(number, L"touch"))
            return false;
        ScenarioTouch touch;
        // A bare "touch" gives an empty kind, which falls through to the usage message.
        const std::wstring kind = words.size() > 1 ? words[1] : std::wstring();
        if (kind == L"key" && words.size() == 4 && IsView(words[2])) {
            // The number of words must match exactly, so a path or name with blanks has to be
            // quoted.
            touch = {TouchKind::Key, words[2], words[3], {}};
        } else if (kind == L"value" && words.size() == 5 && IsView(words[2])) {
            touch = {TouchKind::Value, words[2], words[3], words[4]};
        } else if (kind == L"service" && words.size() == 3) {
            touch = {TouchKind::Service, {}, words[2], {}};
        } else if (kind == L"folder" && words.size() == 3) {
            touch = {TouchKind::Folder, {}, words[2], {}};
        } else if (kind == L"device" && words.size() == 3) {
            touch = {TouchKind::Device, {}, words[2], {}};
        } else {
            return Fail(number,
                        L"touch key VIEW KEY | value VIEW KEY NAME | service NAME | folder PATH | device HARDWARE_ID");
        }
        // Set after the assignments above, because each of them replaces the whole struct and
        // would reset the line.
        touch.line = number;
        // Decides on the complete touch, so it has to run after the view, path and name are filled
        // in.
        if (!IsOwnTouch(touch))
            return Fail(number, L"the kit may not change " + touch.path +
                                    (touch.name.empty() ? std::wstring() : L" " + touch.name));
        if (scenario_.touches.size() >= kScenarioMaxTouches)
            return Fail(number, L"more than " + std::to_wstring(kScenarioMaxTouches) + L" touch statements");
        scenario_.touches.push_back(std::move(touch));
        return true;
    }

    bool StepStatement(std::size_t number, const std::vector<std::wstring>& words)
    {
        if (scenario_.steps.size() >= kScenarioMaxSteps)
            return Fail(number, L"more than " + std::to_wstring(kScenarioMaxSteps) + L" steps");
        ScenarioStep step;
        step.line = number;
        step.kind = words.size() > 1 ? words[1] : std::wstring();
        // The minimum covers a bare "step", where begin() + 2 would lie past the end; the
        // arguments are then empty.
        step.args.assign(words.begin() + std::min<std::ptrdiff_t>(2, static_cast<std::ptrdiff_t>(words.size())),
                         words.end());
        const ScenarioKind* kind = FindScenarioKind(ScenarioStepKinds(), step.kind);
        if (kind == nullptr)
            return Fail(number, L"unknown step \"" + step.kind + L"\"");
        // The kind's own check returns an empty text when the arguments are good. It sees the
        // scenario as read so far, without this step, so it can rely only on statements further
        // up.
        if (std::wstring problem = kind->check(*kind, scenario_, step.args); !problem.empty())
            return Fail(number, std::move(problem));
        // From now on this is steps.back(), the step to which the following checks, "use",
        // "timeout", "skip" and "only" attach.
        scenario_.steps.push_back(std::move(step));
        return true;
    }

    bool TimeoutStatement(std::size_t number, const std::vector<std::wstring>& words)
    {
        if (scenario_.steps.empty())
            return Fail(number, L"\"timeout\" belongs to a step");
        ScenarioStep& step = scenario_.steps.back();
        const std::wstring bound = L"timeout SECONDS (1 to " + std::to_wstring(kScenarioMaxStepSeconds) + L")";
        // At most four digits reach std::stoul, so it can neither throw nor overflow. Leading
        // zeros count: "0060" is 60, "00060" is refused.
        if (words.size() != 2 || words[1].empty() || words[1].size() > 4 ||
            !std::all_of(words[1].begin(), words[1].end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; }))
            return Fail(number, bound);
        const unsigned long seconds = std::stoul(words[1]);
        if (seconds < 1 || seconds > kScenarioMaxStepSeconds)
            return Fail(number, bound);
        // Zero can mean "not given" because the range test above refuses it as a value.
        if (step.timeoutSeconds != 0)
            return Fail(number, L"a second \"timeout\" for the step");
        step.timeoutSeconds = static_cast<unsigned>(seconds);
        return true;
    }

    bool SkipStatement(std::size_t number, const std::vector<std::wstring>& words, std::wstring_view line)
    {
        const std::wstring& keyword = words[0];
        if (scenario_.steps.empty())
            return Fail(number, L"\"" + keyword + L"\" belongs to a step");
        ScenarioStep& step = scenario_.steps.back();
        // Three words at least, so the engine must be followed by a fact.
        if (words.size() < 3 || (words[1] != L"wine" && words[1] != L"windows"))
            return Fail(number, keyword + L" wine|windows FACT...");
        // One statement of either sort per step: a "skip" and an "only" together are refused too.
        if (step.skipOn != Engine::Any || step.onlyOn != Engine::Any)
            return Fail(number, L"a second \"skip\" or \"only\" for the step");
        const Engine engine = words[1] == L"wine" ? Engine::Wine : Engine::Windows;
        // Drops the keyword and the engine and keeps the rest of the line as typed, quotes
        // included.
        const std::wstring fact(RestAfterWords(line, 2));
        if (keyword == L"skip") {
            step.skipOn = engine;
            step.skipFact = fact;
        } else {
            step.onlyOn = engine;
            step.onlyFact = fact;
        }
        return true;
    }

    bool CheckStatement(std::size_t number, std::vector<std::wstring>& words)
    {
        // An open group is enough, so groups can be defined before there is any step.
        if (scenario_.steps.empty() && group_ == nullptr)
            return Fail(number, L"\"" + words.front() + L"\" is a check and belongs to a step or a group");
        ScenarioCheck check;
        check.line = number;
        // Kept with the line, since a check copied by "use" may come from an included file and its
        // line number means nothing without the name.
        check.file = file_;
        // The prefix is taken off, so the word after it becomes the kind; words is passed by
        // non-const reference for this. A prefix standing alone is refused.
        if (words.front() == L"wine:" || words.front() == L"windows:") {
            check.engine = words.front() == L"wine:" ? Engine::Wine : Engine::Windows;
            words.erase(words.begin());
            if (words.empty())
                return Fail(number, L"an engine prefix without a check");
        }
        check.kind = words.front();
        check.args.assign(words.begin() + 1, words.end());
        const ScenarioKind* kind = FindScenarioKind(ScenarioCheckKinds(), check.kind);
        if (kind == nullptr)
            return Fail(number, L"unknown statement \"" + check.kind + L"\"");
        if (std::wstring problem = kind->check(*kind, scenario_, check.args); !problem.empty())
            return Fail(number, std::move(problem));
        const bool open = kind->opensBlock;
        // An open group takes precedence, so its checks do not also land in the last step.
        std::vector<ScenarioCheck>& checks = group_ != nullptr ? *group_ : scenario_.steps.back().checks;
        if (checks.size() >= kScenarioMaxChecks)
            return Fail(number, L"more than " + std::to_wstring(kScenarioMaxChecks) + L" checks in a " +
                                    (group_ != nullptr ? L"group" : L"step"));
        checks.push_back(std::move(check));
        // The address is taken after the push, when the check has its final place. It stays valid
        // because Line sends all that follows into the block until "end", so no check is added to
        // the vector meanwhile.
        if (open)
            block_ = &checks.back().lines;
        return true;
    }

    struct Group {
        std::wstring name;
        std::vector<ScenarioCheck> checks;
    };

    // References to the caller's objects, which must live as long as the parser; results are
    // written straight into them, so a failed parse leaves what was read before the error.
    Scenario& scenario_;
    ScenarioError& error_;
    const ScenarioIncludeReader& reader_;
    std::wstring file_;  // the included file being read; empty: the scenario's
    std::size_t includes_ = 0;
    std::size_t lines_ = 0;  // the lines of the file read last
    // Where block lines are stored; null outside a block.
    std::vector<std::wstring>* block_ = nullptr;
    // Kept for the whole parse, so groups from different included files share one set of names.
    std::vector<Group> groups_;
    std::vector<ScenarioCheck>* group_ = nullptr;  // the group being defined
    std::size_t used_ = 0;                          // characters of the checks copied by "use"
};

}  // namespace

// Cuts a line into words at blanks, with quotes for words that hold blanks or are empty. It
// returns false for a line without words, an unclosed quote or too many words; words may then hold
// those read so far.
bool SplitScenarioWords(std::wstring_view line, std::vector<std::wstring>& words)
{
    words.clear();
    std::size_t i = 0;
    while (true) {
        while (i < line.size() && IsBlank(line[i]))
            ++i;
        if (i == line.size())
            return !words.empty();
        // Tested when another word is about to start, so exactly kScenarioMaxWords words pass,
        // with trailing blanks or not.
        if (words.size() >= kScenarioMaxWords)
            return false;
        std::wstring word;
        // A quote has a meaning only at the start of a word: ab"c d" gives the two words ab"c and
        // d".
        if (line[i] == L'"') {
            ++i;
            while (true) {
                if (i == line.size())
                    return false;
                if (line[i] == L'"') {
                    // Two quotes in a row stand for one: "a ""b""" gives the single word a "b".
                    if (i + 1 < line.size() && line[i + 1] == L'"') {
                        word.push_back(L'"');
                        i += 2;
                        continue;
                    }
                    // The word ends at its closing quote even without a blank, so "a"b gives two
                    // words, a and b.
                    ++i;
                    break;
                }
                word.push_back(line[i++]);
            }
        } else {
            while (i < line.size() && !IsBlank(line[i]))
                word.push_back(line[i++]);
        }
        // Stored even when empty, so "" is the way to pass an empty argument.
        words.push_back(std::move(word));
    }
}

bool ParseScenario(std::wstring_view text, Scenario& scenario, ScenarioError& error,
                   const ScenarioIncludeReader& reader)
{
    // Both are reset first, so nothing from an earlier parse mixes with this one.
    scenario = Scenario();
    error = ScenarioError();
    return Parser(scenario, error, reader).Run(text);
}

// Goes over the text once and does not look into the values it inserts, so a value that holds ${B}
// stays as it is. With A set to x, the text $$${A}$ becomes $x$. On false, out holds only part of
// the text.
bool ExpandScenarioText(std::wstring_view text, const std::vector<ScenarioVariable>& vars, std::wstring& out)
{
    out.clear();
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != L'$') {
            out.push_back(text[i++]);
        } else if (i + 1 < text.size() && text[i + 1] == L'$') {
            out.push_back(L'$');
            i += 2;
        } else if (i + 1 < text.size() && text[i + 1] == L'{') {
            const std::size_t close = text.find(L'}', i + 2);
            // An unclosed brace fails instead of being kept as text.
            if (close == std::wstring_view::npos)
                return false;
            const std::wstring_view name = text.substr(i + 2, close - i - 2);
            // Names match exactly, case included, and the first of two equal names wins.
            const auto found = std::find_if(vars.begin(), vars.end(),
                                            [&](const ScenarioVariable& v) { return v.name == name; });
            if (found == vars.end())
                return false;
            out += found->value;
            i = close + 1;
        } else {
            // A $ before any other character, or at the end, is an ordinary character.
            out.push_back(text[i++]);
        }
        // Tested after each piece, so out can pass the limit by at most one inserted value before
        // the call fails.
        if (out.size() > kScenarioMaxExpanded)
            return false;
    }
    return true;
}

}  // namespace keltinst::core
