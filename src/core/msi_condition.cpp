/*
 * Tests whether one installer condition implies another by trying truth assignments, and lists the
 * names a condition reads. The text is cut into tokens, and a recursive-descent parser turns them
 * into nodes that refer to each other by index. Both conditions are parsed into one term list and
 * one node list, so a term they share is the same bit of the state that Evaluate and Consistent
 * read. Input over a limit on depth, terms, tokens or work gives TooComplex, while text that does
 * not parse gives Unknown. The name queries use the tokens alone and build no tree.
 */
#include "core/msi_condition.h"

#include <cstdint>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace keltinst::core {

namespace {

enum class TokenKind { Open, Close, Name, Text, Number, Operator, Not, And, Or, Xor, Eqv, Imp };

struct Token {
    TokenKind kind;
    std::wstring text;  // a name with its prefix, a literal without its quotes, an operator
};

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; }
bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }
bool IsNameStart(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || c == L'_'; }
bool IsNameChar(wchar_t c) { return IsNameStart(c) || IsDigit(c) || c == L'.'; }
bool IsPrefix(wchar_t c) { return c == L'$' || c == L'?' || c == L'&' || c == L'!' || c == L'%'; }

// Changes only A to Z, whatever the locale, so accented letters that differ in case stay different
// in keywords and ~ comparisons.
wchar_t AsciiLower(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

std::wstring AsciiLower(std::wstring_view text)
{
    std::wstring lower(text);
    for (wchar_t& c : lower)
        c = AsciiLower(c);
    return lower;
}

std::optional<TokenKind> Keyword(std::wstring_view name)
{
    const std::wstring lower = AsciiLower(name);
    if (lower == L"not") return TokenKind::Not;
    if (lower == L"and") return TokenKind::And;
    if (lower == L"or") return TokenKind::Or;
    if (lower == L"xor") return TokenKind::Xor;
    if (lower == L"eqv") return TokenKind::Eqv;
    if (lower == L"imp") return TokenKind::Imp;
    return std::nullopt;
}

// The tokens of a condition; nullopt for a character the grammar does not know
// or a literal without its closing quote.
std::optional<std::vector<Token>> Tokenize(std::wstring_view text)
{
    std::vector<Token> tokens;
    std::size_t at = 0;
    while (at < text.size()) {
        const wchar_t c = text[at];
        if (IsBlank(c)) {
            ++at;
        } else if (c == L'(' || c == L')') {
            tokens.push_back({c == L'(' ? TokenKind::Open : TokenKind::Close, {}});
            ++at;
        } else if (c == L'"') {
            // The literal ends at the next quote, with no escape for a quote inside it; "" gives a
            // Text token with empty text.
            const std::size_t end = text.find(L'"', at + 1);
            if (end == std::wstring_view::npos)
                return std::nullopt;
            tokens.push_back({TokenKind::Text, std::wstring(text.substr(at + 1, end - at - 1))});
            at = end + 1;
        } else if (IsDigit(c) || (c == L'-' && at + 1 < text.size() && IsDigit(text[at + 1]))) {
            // A minus belongs to the number only when a digit follows at once; a lone minus
            // reaches the last branch and refuses the text.
            const std::size_t begin = at++;
            while (at < text.size() && IsDigit(text[at]))
                ++at;
            tokens.push_back({TokenKind::Number, std::wstring(text.substr(begin, at - begin))});
        } else if (IsNameStart(c) || (IsPrefix(c) && at + 1 < text.size() && IsNameStart(text[at + 1]))) {
            const std::size_t begin = at++;
            while (at < text.size() && IsNameChar(text[at]))
                ++at;
            const std::wstring_view name = text.substr(begin, at - begin);
            // A prefixed name is never a keyword, so $And stays a name.
            const auto keyword = IsPrefix(c) ? std::nullopt : Keyword(name);
            tokens.push_back({keyword.value_or(TokenKind::Name), keyword ? std::wstring() : std::wstring(name)});
        } else if (c == L'~' || c == L'=' || c == L'<' || c == L'>') {
            const std::size_t begin = at;
            if (text[at] == L'~')
                ++at;
            // The two-character operators come first; otherwise "<=" would match "<" and leave a
            // stray "=".
            static constexpr std::wstring_view kOperators[] = {L"<>", L"><", L"<<", L">>", L">=", L"<=",
                                                               L"=", L"<", L">"};
            bool found = false;
            for (const std::wstring_view op : kOperators) {
                if (text.substr(at, op.size()) == op) {
                    at += op.size();
                    found = true;
                    break;
                }
            }
            if (!found)
                return std::nullopt;
            // Cut from begin, so a leading ~ stays in the operator's text, where Comparison looks
            // for it.
            tokens.push_back({TokenKind::Operator, std::wstring(text.substr(begin, at - begin))});
        } else {
            return std::nullopt;
        }
    }
    return tokens;
}

// A term: "PROP is set", "PROP equals VALUE" (with or without case), or any
// other comparison, kept by its text.
struct Term {
    enum class Kind { Set, Equals, Other } kind;
    std::wstring property;
    std::wstring value;  // for Equals: lower case when ignoreCase
    bool ignoreCase = false;
    std::wstring text;   // for Other

    // Compares every member, which is how TermNode recognises a term it has already stored.
    bool operator==(const Term&) const = default;
};

// The kind decides which members count: value for Constant, term (an index into the term list) for
// Term, left alone for Not, and both children for the binary kinds. Children are indexes into the
// shared node vector because pointers would dangle when it grows.
struct Node {
    enum class Kind { Constant, Term, Not, And, Or, Xor, Eqv, Imp } kind;
    bool value = false;
    std::size_t term = 0;
    std::size_t left = 0;
    std::size_t right = 0;
};

// Counts nested NOTs and parentheses. One parenthesis costs seven nested calls (Binary six times,
// then Unary), so this bounds the parser's stack.
constexpr std::size_t kMaxDepth = 64;
// Each term takes one bit of a 32-bit state. The work cap is reached sooner: 11 terms cost more
// than 2048 * 121 = 247808, over the 131072 allowed.
constexpr std::size_t kMaxTerms = 16;
constexpr std::size_t kMaxTokens = 2048;

// Reads one condition once, since at_ only moves forward. The tokens, terms and nodes belong to
// the caller and must outlive the parser.
class Parser {
public:
    Parser(const std::vector<Token>& tokens, std::vector<Term>& terms, std::vector<Node>& nodes)
        : tokens_(tokens), terms_(terms), nodes_(nodes)
    {
    }

    // The root node of the whole condition; nullopt when it does not parse.
    std::optional<std::size_t> ParseAll()
    {
        if (tokens_.empty())
            return Add({Node::Kind::Constant, true});
        // Bounds the tree's depth, and so the recursion that evaluates it.
        if (tokens_.size() > kMaxTokens)
            return Refuse();
        const auto root = Binary(0, 0);
        // Tokens left over, as in "A B" or "A)", make the whole condition unreadable.
        if (!root || at_ != tokens_.size())
            return std::nullopt;
        return root;
    }

    // Whether the condition failed to parse only because it is over a bound.
    bool OverBound() const { return overBound_; }

private:
    // Levels from the loosest: IMP, EQV, XOR, OR, AND.
    static constexpr TokenKind kLevels[] = {TokenKind::Imp, TokenKind::Eqv, TokenKind::Xor, TokenKind::Or,
                                            TokenKind::And};
    // Must keep the order of kLevels, because Binary uses one index for both arrays.
    static constexpr Node::Kind kLevelNodes[] = {Node::Kind::Imp, Node::Kind::Eqv, Node::Kind::Xor, Node::Kind::Or,
                                                 Node::Kind::And};

    // Each level takes its operands from the next tighter one and folds them to the left: A OR B
    // AND C becomes A OR (B AND C), and A IMP B IMP C becomes (A IMP B) IMP C.
    std::optional<std::size_t> Binary(std::size_t level, std::size_t depth)
    {
        if (level == std::size(kLevels))
            return Unary(depth);
        auto left = Binary(level + 1, depth);
        while (left && Peek(kLevels[level])) {
            ++at_;
            const auto right = Binary(level + 1, depth);
            if (!right)
                return std::nullopt;
            left = Add({kLevelNodes[level], false, 0, *left, *right});
        }
        return left;
    }

    // NOT binds tighter than the binary operators but looser than a comparison: NOT A = "x" AND B
    // reads as (NOT (A = "x")) AND B.
    std::optional<std::size_t> Unary(std::size_t depth)
    {
        if (depth > kMaxDepth)
            return Refuse();
        if (Peek(TokenKind::Not)) {
            ++at_;
            const auto operand = Unary(depth + 1);
            if (!operand)
                return std::nullopt;
            return Add({Node::Kind::Not, false, 0, *operand});
        }
        if (Peek(TokenKind::Open)) {
            ++at_;
            const auto inner = Binary(0, depth + 1);
            if (!inner || !Peek(TokenKind::Close))
                return std::nullopt;
            ++at_;
            return inner;
        }
        return Comparison();
    }

    std::optional<std::size_t> Comparison()
    {
        const Token* left = Value();
        if (left == nullptr)
            return std::nullopt;
        if (!Peek(TokenKind::Operator)) {
            if (left->kind == TokenKind::Name)
                return TermNode({Term::Kind::Set, left->text});
            if (left->kind == TokenKind::Text)
                return Add({Node::Kind::Constant, !left->text.empty()});
            // A number is false when it holds only zeros: "-00" is false, "-10" is true. Testing
            // the text means a long number cannot overflow.
            return Add({Node::Kind::Constant, left->text.find_first_not_of(L"-0") != std::wstring::npos});
        }
        const std::wstring op = tokens_[at_++].text;
        const Token* right = Value();
        if (right == nullptr)
            return std::nullopt;

        // A property against a literal text: "PROP = VALUE" in either order.
        const Token* name = left->kind == TokenKind::Name ? left : right;
        // With two names or two literals, one of these pointers has the wrong kind, and the pair
        // ends as an Other term below.
        const Token* literal = left->kind == TokenKind::Name ? right : left;
        const bool equality = op == L"=" || op == L"~=";
        const bool inequality = op == L"<>" || op == L"~<>";
        if (name->kind == TokenKind::Name && literal->kind == TokenKind::Text && name->text[0] != L'%' &&
            !IsPrefix(name->text[0]) && (equality || inequality)) {
            std::optional<std::size_t> term;
            if (literal->text.empty()) {
                // PROP = "" is true exactly when PROP is not set.
                term = TermNode({Term::Kind::Set, name->text});
                return equality ? Negate(term) : term;
            }
            // Lowering the literal makes PROP ~= "Abc" and PROP ~= "ABC" one term. An inequality
            // is the same term under a Not, so PROP = "A" and PROP <> "A" are never true together.
            const bool ignoreCase = op[0] == L'~';
            term = TermNode({Term::Kind::Equals, name->text, ignoreCase ? AsciiLower(literal->text) : literal->text,
                             ignoreCase});
            return equality ? term : Negate(term);
        }
        // Spelling is identity here: N = 1 and N = 01, or A = B and B = A, are separate terms that
        // vary freely. Blanks around the operator make no difference.
        std::wstring text = Spelled(*left) + op + Spelled(*right);
        return TermNode({Term::Kind::Other, {}, {}, false, std::move(text)});
    }

    // Puts the quotes back so that N < "1" and N < 1 remain different terms.
    static std::wstring Spelled(const Token& token)
    {
        return token.kind == TokenKind::Text ? L"\"" + token.text + L"\"" : token.text;
    }

    // Moves on only when the token can be an operand; otherwise at_ stays and the caller gets
    // nullptr.
    const Token* Value()
    {
        if (at_ < tokens_.size() && (tokens_[at_].kind == TokenKind::Name || tokens_[at_].kind == TokenKind::Text ||
                                     tokens_[at_].kind == TokenKind::Number))
            return &tokens_[at_++];
        return nullptr;
    }

    std::optional<std::size_t> Negate(std::optional<std::size_t> node)
    {
        if (!node)
            return std::nullopt;
        return Add({Node::Kind::Not, false, 0, *node});
    }

    // Reuses the index of an equal term, also one stored by the other condition's parser, but adds
    // a new node for each use.
    std::optional<std::size_t> TermNode(Term term)
    {
        std::size_t index = 0;
        while (index < terms_.size() && !(terms_[index] == term))
            ++index;
        if (index == terms_.size()) {
            if (terms_.size() == kMaxTerms)
                return Refuse();
            terms_.push_back(std::move(term));
        }
        return Add({Node::Kind::Term, false, index});
    }

    std::size_t Add(Node node)
    {
        nodes_.push_back(node);
        return nodes_.size() - 1;
    }

    bool Peek(TokenKind kind) const { return at_ < tokens_.size() && tokens_[at_].kind == kind; }

    // Sets the flag that turns a failed parse into TooComplex; a plain nullopt leaves it unset and
    // means Unknown.
    std::optional<std::size_t> Refuse()
    {
        overBound_ = true;
        return std::nullopt;
    }

    const std::vector<Token>& tokens_;
    std::vector<Term>& terms_;
    std::vector<Node>& nodes_;
    std::size_t at_ = 0;
    bool overBound_ = false;
};

// Recursion follows the tree, which a long chain makes deep: 1024 operands joined by AND, 2047
// tokens, nest 1023 nodes.
bool Evaluate(const std::vector<Node>& nodes, std::size_t index, std::uint32_t state)
{
    const Node& node = nodes[index];
    switch (node.kind) {
    case Node::Kind::Constant: return node.value;
    case Node::Kind::Term: return ((state >> node.term) & 1u) != 0;
    case Node::Kind::Not: return !Evaluate(nodes, node.left, state);
    case Node::Kind::And: return Evaluate(nodes, node.left, state) && Evaluate(nodes, node.right, state);
    case Node::Kind::Or: return Evaluate(nodes, node.left, state) || Evaluate(nodes, node.right, state);
    case Node::Kind::Xor: return Evaluate(nodes, node.left, state) != Evaluate(nodes, node.right, state);
    case Node::Kind::Eqv: return Evaluate(nodes, node.left, state) == Evaluate(nodes, node.right, state);
    case Node::Kind::Imp: return !Evaluate(nodes, node.left, state) || Evaluate(nodes, node.right, state);
    }
    return false;
}

// Whether one value of each property can make the terms true and false as the
// state says.
bool Consistent(const std::vector<Term>& terms, std::uint32_t state)
{
    auto isTrue = [state](std::size_t i) { return ((state >> i) & 1u) != 0; };
    for (std::size_t i = 0; i < terms.size(); ++i) {
        // Only a true equality pins the property's value, so checks start from those. Other terms
        // are never restricted.
        if (terms[i].kind != Term::Kind::Equals || !isTrue(i))
            continue;
        const Term& held = terms[i];
        for (std::size_t j = 0; j < terms.size(); ++j) {
            const Term& other = terms[j];
            if (j == i || other.property != held.property || other.kind == Term::Kind::Other)
                continue;
            if (other.kind == Term::Kind::Set) {
                // A property equal to a non-empty text is set.
                if (!isTrue(j))
                    return false;
                continue;
            }
            // Two equalities of one property: what each says of the other.
            const bool sameIgnoringCase = AsciiLower(held.value) == AsciiLower(other.value);
            if (!held.ignoreCase && !other.ignoreCase) {
                if (isTrue(j) && held.value != other.value)
                    return false;
            } else if (!held.ignoreCase && other.ignoreCase) {
                // An exact value settles every comparison that ignores case: PROP = "Abc" forces
                // PROP ~= "ABC" to be true and PROP ~= "x" to be false.
                if (isTrue(j) != sameIgnoringCase)
                    return false;
            } else if (held.ignoreCase && other.ignoreCase) {
                if (isTrue(j) && !sameIgnoringCase)
                    return false;
            } else if (isTrue(j) && !sameIgnoringCase) {
                // The held term ignores case and the other is exact: PROP ~= "abc" leaves PROP =
                // "Abc" open but rules out PROP = "x".
                return false;
            }
        }
    }
    return true;
}

}  // namespace

// For PROP = "A" against PROP, bit 0 is the equality and bit 1 is "set". State 01 would be a
// counterexample, but Consistent rejects it, and state 11 makes both true, so the answer is Holds.
Implication ConditionImplies(std::wstring_view premise, std::wstring_view conclusion)
{
    const auto premiseTokens = Tokenize(premise);
    const auto conclusionTokens = Tokenize(conclusion);
    if (!premiseTokens || !conclusionTokens)
        return Implication::Unknown;
    std::vector<Term> terms;
    std::vector<Node> nodes;
    Parser premiseParser(*premiseTokens, terms, nodes);
    const auto premiseRoot = premiseParser.ParseAll();
    if (!premiseRoot)
        return premiseParser.OverBound() ? Implication::TooComplex : Implication::Unknown;
    Parser conclusionParser(*conclusionTokens, terms, nodes);
    const auto conclusionRoot = conclusionParser.ParseAll();
    if (!conclusionRoot)
        return conclusionParser.OverBound() ? Implication::TooComplex : Implication::Unknown;

    // Every assignment evaluates both trees and checks the terms against each other.
    const std::uint32_t states = 1u << terms.size();
    // Cannot overflow 32 bits: no parse adds more nodes than tokens, bar one for an empty
    // condition, so the most is 65536 * (4096 + 256) = 285212672.
    const unsigned long work =
        static_cast<unsigned long>(states) * (nodes.size() + terms.size() * terms.size());
    if (work > kMaxConditionWork)
        return Implication::TooComplex;
    for (std::uint32_t state = 0; state < states; ++state) {
        // A premise that no consistent state makes true therefore implies any conclusion.
        if (Consistent(terms, state) && Evaluate(nodes, *premiseRoot, state) &&
            !Evaluate(nodes, *conclusionRoot, state))
            return Implication::Fails;
    }
    return Implication::Holds;
}

std::vector<std::wstring> ConditionNames(std::wstring_view condition)
{
    std::vector<std::wstring> names;
    const auto tokens = Tokenize(condition);
    if (!tokens)
        return names;
    // The views point into the tokens, which no longer change, and not into names, whose strings
    // move as it grows.
    std::set<std::wstring_view> seen;
    for (const Token& token : *tokens) {
        if (token.kind == TokenKind::Name && seen.insert(token.text).second)
            names.push_back(token.text);
    }
    return names;
}

bool ConditionReadsProperty(std::wstring_view condition, std::wstring_view property)
{
    const auto tokens = Tokenize(condition);
    // Without tokens this falls back to a plain search, which may also match inside a literal or a
    // longer name.
    if (!tokens)
        return condition.find(property) != std::wstring_view::npos;
    for (const Token& token : *tokens) {
        if (token.kind == TokenKind::Name && token.text == property)
            return true;
    }
    return false;
}

}  // namespace keltinst::core
