// The registry of package rules and the authors' reference agree: the table of
// rules in docs/actions.md holds exactly the registry's rows, in its order, and
// each rule has its paragraph with its level.
#include "core/package_rules.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace keltinst::core;

// Turns each wide character into one char, which is right for ASCII text; the docs rows are
// compared as such.
std::string Narrow(std::wstring_view text) { return std::string(text.begin(), text.end()); }

std::string LevelName(Severity level) { return level == Severity::Error ? "error" : "warning"; }

// Returns no lines if the file cannot be opened, which the table test asserts against before it
// compares. The macro is a string literal, joined to the file name at compile time.
std::vector<std::string> DocLines()
{
    std::ifstream file(KELT_DOCS_DIR "/actions.md");
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

TEST(PackageRulesTest, NumberedInOrderOnce)
{
    int expected = 1;
    for (const RuleInfo& rule : PackageRules()) {
        // Numbers must run from 1 without a gap or a repeat, in the registry's order.
        EXPECT_EQ(rule.id, expected++);
        EXPECT_FALSE(rule.protects.empty()) << rule.id;
        EXPECT_FALSE(rule.summary.empty()) << rule.id;
    }
}

TEST(PackageRulesTest, DocsTableIsTheRegistry)
{
    const std::vector<std::string> lines = DocLines();
    ASSERT_FALSE(lines.empty()) << "cannot read " KELT_DOCS_DIR "/actions.md";
    std::vector<std::string> table;
    for (const std::string& line : lines) {
        // Takes the rule rows alone and so passes over the table's heading and its dividing line.
        if (line.starts_with("| KELT"))
            table.push_back(line);
    }
    std::vector<std::string> registry;
    for (const RuleInfo& rule : PackageRules())
        registry.push_back("| " + Narrow(RuleCode(rule.id)) + " | " + LevelName(rule.level) + " | " +
                           Narrow(rule.protects) + " | " + Narrow(rule.summary) + " |");
    // Comparing the whole lists catches a missing, added, reworded or moved row alike.
    EXPECT_EQ(table, registry);
}

TEST(PackageRulesTest, DocsDescribeEachRuleAtItsLevel)
{
    const std::vector<std::string> lines = DocLines();
    for (const RuleInfo& rule : PackageRules()) {
        // The text stops after the level, before any closing bracket, so the paragraph may say
        // more inside the brackets.
        const std::string head = "- **" + Narrow(RuleCode(rule.id)) + "** (" + LevelName(rule.level);
        std::size_t found = 0;
        for (const std::string& line : lines)
            found += line.starts_with(head) ? 1 : 0;
        // None means the rule is not described at its level, two that it is described twice.
        EXPECT_EQ(found, 1u) << "a paragraph beginning [" << head << "]";
    }
}

}  // namespace
