/*
 * Tests the comparison of two installer conditions: whether the conclusion is true whenever the
 * premise is, plus two helpers that find the names a condition reads. Properties and comparisons
 * count as terms that are true or false, and the result is one of Holds, Fails, Unknown for text
 * that does not parse, and TooComplex where the work would exceed a limit. The table gives
 * premise, conclusion and result; the later tests cover long chains and names.
 */
#include "core/msi_condition.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using keltinst::core::ConditionImplies;
using keltinst::core::ConditionReadsProperty;
using keltinst::core::Implication;

// A condition of `count` terms over and over, "A1 OR A2 OR ... OR A1 OR ...", of
// `length` terms in all.
std::wstring ManyTerms(int count, int length)
{
    // ManyTerms(3, 5) gives "A1 OR A2 OR A3 OR A1 OR A2": count sets how many different terms
    // there are, length how long the text gets, so each limit can be tested apart from the other.
    std::wstring condition;
    for (int i = 0; i < length; ++i)
        condition += (i == 0 ? L"A" : L" OR A") + std::to_wstring(i % count + 1);
    return condition;
}

struct ImplicationCase {
    // Becomes part of the test's name through the lambda at the end of the table, so it must be
    // unique and made of letters, digits or underscores.
    const char* name;
    std::wstring premise;
    std::wstring conclusion;
    // Direction matters: NOT Installed AND VersionNT implies the wider NOT Installed, but the
    // reverse fails.
    Implication result;
};

class ConditionImpliesTest : public testing::TestWithParam<ImplicationCase> {};

TEST_P(ConditionImpliesTest, Compares)
{
    EXPECT_EQ(ConditionImplies(GetParam().premise, GetParam().conclusion), GetParam().result);
}

// An empty condition counts as true, so it holds as a conclusion but proves nothing as a premise.
// A premise of 0 implies anything, since no case makes it true. Terms on one property are linked
// where equality decides it: REMOVE="ALL" rules out REMOVE="Main". Different numeric comparisons
// are not linked, so VersionNT >= 601 gives Fails for VersionNT > 500 although the numbers would
// allow it. TooManyTerms has seventeen different terms, A1 to A9 and B1 to B8.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConditionImpliesTest,
    testing::Values(
        ImplicationCase{"EmptyConclusionAlwaysHolds", L"NOT Installed", L"", Implication::Holds},
        ImplicationCase{"EmptyPremiseIsTrue", L"", L"NOT Installed", Implication::Fails},
        ImplicationCase{"BlanksAreEmpty", L" \t", L"", Implication::Holds},
        ImplicationCase{"SameText", L"REMOVE=\"ALL\"", L"REMOVE = \"ALL\"", Implication::Holds},
        ImplicationCase{"KeywordsInAnyCase", L"not Installed and VersionNT", L"NOT Installed", Implication::Holds},
        ImplicationCase{"NarrowerConclusion", L"NOT Installed", L"NOT Installed AND VersionNT", Implication::Fails},
        ImplicationCase{"WiderConclusion", L"NOT Installed AND VersionNT", L"NOT Installed", Implication::Holds},
        ImplicationCase{"OrOfSetters", L"NOT Installed", L"(REMOVE=\"ALL\") OR (NOT Installed)", Implication::Holds},
        ImplicationCase{"ContradictingConclusion", L"NOT Installed", L"Installed", Implication::Fails},
        // One property holds one value: "ALL" excludes every other text.
        ImplicationCase{"EqualityExcludesOtherValue", L"REMOVE=\"ALL\"", L"NOT REMOVE=\"Main\"", Implication::Holds},
        ImplicationCase{"EqualityMeansSet", L"REMOVE=\"ALL\"", L"REMOVE", Implication::Holds},
        ImplicationCase{"EmptyTextMeansUnset", L"UPGRADINGPRODUCTCODE=\"\"", L"NOT UPGRADINGPRODUCTCODE",
                        Implication::Holds},
        ImplicationCase{"NotEqualEmptyMeansSet", L"PROP<>\"\"", L"PROP", Implication::Holds},
        ImplicationCase{"LiteralOnTheLeft", L"\"ALL\"=REMOVE", L"REMOVE=\"ALL\"", Implication::Holds},
        ImplicationCase{"CaseSensitiveImpliesIgnoringCase", L"REMOVE=\"ALL\"", L"REMOVE~=\"all\"", Implication::Holds},
        ImplicationCase{"IgnoringCaseDoesNotImplyExact", L"REMOVE~=\"ALL\"", L"REMOVE=\"ALL\"", Implication::Fails},
        ImplicationCase{"PropertiesCompareWithCase", L"remove=\"ALL\"", L"REMOVE=\"ALL\"", Implication::Fails},
        ImplicationCase{"UpgradeExcluded", L"REMOVE=\"ALL\" AND NOT UPGRADINGPRODUCTCODE",
                        L"NOT UPGRADINGPRODUCTCODE", Implication::Holds},
        ImplicationCase{"UpgradeNotExcluded", L"REMOVE=\"ALL\"", L"NOT UPGRADINGPRODUCTCODE", Implication::Fails},
        ImplicationCase{"UpgradeExcludedInOneBranchOnly",
                        L"(REMOVE=\"ALL\" AND NOT UPGRADINGPRODUCTCODE) OR REMOVE=\"Main\"",
                        L"NOT UPGRADINGPRODUCTCODE", Implication::Fails},
        ImplicationCase{"Imp", L"A IMP B", L"NOT A OR B", Implication::Holds},
        ImplicationCase{"Eqv", L"A EQV B", L"(A AND B) OR (NOT A AND NOT B)", Implication::Holds},
        ImplicationCase{"Xor", L"A XOR B", L"A OR B", Implication::Holds},
        ImplicationCase{"AndBindsTighterThanOr", L"A OR B AND C", L"A OR C", Implication::Holds},
        ImplicationCase{"NumericComparisonIsATerm", L"VersionNT >= 601", L"VersionNT >= 601", Implication::Holds},
        ImplicationCase{"OtherNumericComparisonIsAnotherTerm", L"VersionNT >= 601", L"VersionNT > 500",
                        Implication::Fails},
        ImplicationCase{"ConstantTrue", L"Installed", L"1", Implication::Holds},
        ImplicationCase{"ConstantFalse", L"0", L"Installed", Implication::Holds},
        ImplicationCase{"UnclosedLiteral", L"REMOVE=\"ALL", L"", Implication::Unknown},
        ImplicationCase{"UnknownCharacter", L"A # B", L"A", Implication::Unknown},
        ImplicationCase{"UnbalancedParenthesis", L"(A AND B", L"A", Implication::Unknown},
        ImplicationCase{"DanglingOperator", L"A AND", L"A", Implication::Unknown},
        ImplicationCase{"TooManyTerms",
                        L"A1 AND A2 AND A3 AND A4 AND A5 AND A6 AND A7 AND A8 AND A9 AND B1 AND B2 AND B3 AND "
                        L"B4 AND B5 AND B6 AND B7 AND B8",
                        L"A1", Implication::TooComplex},
        ImplicationCase{"DeepNesting", std::wstring(200, L'(') + L"A" + std::wstring(200, L')'), L"A",
                        Implication::TooComplex},
        // Twelve terms are allowed, but 4,096 assignments of a long condition are not.
        ImplicationCase{"TooManyAssignmentsOfALongCondition", ManyTerms(12, 300), L"A1", Implication::TooComplex},
        ImplicationCase{"FewTermsOfALongCondition", ManyTerms(3, 300), L"A1 OR A2 OR A3", Implication::Holds},
        // The comparison that took 0.3 s: 16 terms and 2,048 tokens.
        ImplicationCase{"SixteenTermsInTwoThousandTokens", ManyTerms(16, 1023), L"A1", Implication::TooComplex}),
    [](const testing::TestParamInfo<ImplicationCase>& param) { return param.param.name; });

TEST(ConditionImpliesTest, ALongChainOfOneTermStaysBounded)
{
    // Only one distinct term, but 5,001 uses of it: length alone must lead to TooComplex.
    std::wstring chain = L"A";
    for (int i = 0; i < 5000; ++i)
        chain += L" AND A";
    EXPECT_EQ(ConditionImplies(chain, L"A"), Implication::TooComplex);
    // The cut leaves a loose blank after the last A, so the next line goes back to the last " AND"
    // and compares a chain of 333 terms.
    chain.resize(2000);
    EXPECT_EQ(ConditionImplies(chain.substr(0, chain.rfind(L" AND")), L"A"), Implication::Holds);
}

TEST(ConditionReadsPropertyTest, FindsThePropertyAsANameOnly)
{
    EXPECT_TRUE(ConditionReadsProperty(L"Installed OR NOT InvalidProductVersion", L"InvalidProductVersion"));
    EXPECT_TRUE(ConditionReadsProperty(L"InvalidProductVersion=\"\"", L"InvalidProductVersion"));
    // Quoted text, a longer name and another case are not the property: names match whole and with
    // case.
    EXPECT_FALSE(ConditionReadsProperty(L"PROP=\"InvalidProductVersion\"", L"InvalidProductVersion"));
    EXPECT_FALSE(ConditionReadsProperty(L"InvalidProductVersion2", L"InvalidProductVersion"));
    EXPECT_FALSE(ConditionReadsProperty(L"invalidproductversion", L"InvalidProductVersion"));
    // A condition that does not parse still counts when it names the property.
    EXPECT_TRUE(ConditionReadsProperty(L"NOT InvalidProductVersion #", L"InvalidProductVersion"));
}

TEST(ConditionNamesTest, ListsEachNameOnceAndNoLiteral)
{
    // Names come in the order first read, Installed once despite two uses, and $Service keeps its
    // prefix. The literal "Y" is not a name.
    const std::wstring condition = L"NOT Installed AND (WINE_ENGINE OR $Service=2) AND Installed AND X=\"Y\"";
    EXPECT_EQ(keltinst::core::ConditionNames(condition),
              (std::vector<std::wstring>{L"Installed", L"WINE_ENGINE", L"$Service", L"X"}));
    // Text that does not parse gives no names, unlike ConditionReadsProperty, which still looks
    // through it.
    EXPECT_TRUE(keltinst::core::ConditionNames(L"A # B").empty());
}

}  // namespace
