/*
 * Turns salary formula text into a tree and the tree into parameterised SQL. tokenize() splits the
 * text into numbers, names and operators and refuses comments and stray characters. Parser builds
 * the FormulaNode tree by recursive descent, checking nesting, tree height and an estimated
 * engine-parser depth as each child is attached. sqlOf() walks the finished tree and appends bound
 * values in the same order as their placeholders. Every refusal is thrown as Refused and caught
 * only in Formula::parse, which stores the error and leaves the formula empty.
 */
#include "payroll/Formula.h"

#include <algorithm>
#include <vector>

namespace payroll {

const QStringList &itemCodes()
{
    // Built once on first call: A, then B, then T codes, each number zero-padded to two digits.
    static const QStringList codes = [] {
        QStringList out;
        for (int i = 1; i <= 5; ++i)
            out << QStringLiteral("A%1").arg(i, 2, 10, QLatin1Char('0'));
        for (int i = 0; i <= 15; ++i)
            out << QStringLiteral("B%1").arg(i, 2, 10, QLatin1Char('0'));
        for (int i = 1; i <= 5; ++i)
            out << QStringLiteral("T%1").arg(i, 2, 10, QLatin1Char('0'));
        return out;
    }();
    return codes;
}

QString itemCode(const QString &text)
{
    const QString upper = text.toUpper();
    // Exact match after upper-casing, so "b01" gives "B01", while "B1" or "B16" give an empty
    // string.
    return itemCodes().contains(upper) ? upper : QString();
}

ItemKind itemKind(const QString &code)
{
    // Unknown codes come back empty and fall through to None.
    const QString canonical = itemCode(code);
    if (canonical.startsWith(QLatin1Char('A')))
        return ItemKind::Number;
    if (canonical.startsWith(QLatin1Char('B')))
        return ItemKind::Money;
    if (canonical.startsWith(QLatin1Char('T')))
        return ItemKind::Text;
    return ItemKind::None;
}

bool isFormula(const QString &expression)
{
    // Only the letters of A and B codes count, so "12.5" and "t01" are default values while
    // "a01*2" is a formula.
    for (const QChar c : expression)
        if (c == QLatin1Char('A') || c == QLatin1Char('B') || c == QLatin1Char('a') || c == QLatin1Char('b'))
            return true;
    return false;
}

struct FormulaNode
{
    // Number and Code are leaves; Negate and Round have one child, Binary two, and Iif four (left,
    // right, then, else).
    enum Kind { Number, Code, Negate, Binary, Iif, Round } kind = Number;
    QString text;  // the number's digits, the canonical code, or the operator
    int digits = 0; // round's places
    int height = 1; // the levels of the tree from here down
    int sqlDepth = 0; // how deep the engine's parser goes into the SQL of this node, in hundredths of a level
    std::vector<std::unique_ptr<FormulaNode>> kids;
};

namespace {

QString s(const char *utf8) { return QString::fromUtf8(utf8); }

struct Token
{
    // pos is the 0-based index of the token's first character, used in refusals; End sits at the
    // text's length.
    enum Kind { End, Number, Name, Op } kind = End;
    QString text;
    int pos = 0;
};

// Carries a refusal as an exception from any depth of the tokenizer or parser up to
// Formula::parse.
struct Refused
{
    FormulaError error;
};

[[noreturn]] void refuse(int pos, const QString &token, const QString &message)
{
    throw Refused{FormulaError{pos, token, message}};
}

std::vector<Token> tokenize(const QString &text)
{
    std::vector<Token> out;
    int i = 0;
    const int n = int(text.size());
    // Reading past the end gives a null QChar, so lookahead after the last character never matches
    // a digit, dot or letter.
    auto at = [&](int k) { return k < n ? text.at(k) : QChar(); };
    while (i < n) {
        const QChar c = text.at(i);
        if (c.isSpace()) {
            ++i;
            continue;
        }
        const int start = i;
        // Accepts "12", "12.5", ".5" and "12."; a lone "." is refused, as is a number running into
        // a letter, underscore or second dot, such as "3a" or "1.2.3".
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.')) {
            while (i < n && at(i) >= QLatin1Char('0') && at(i) <= QLatin1Char('9'))
                ++i;
            if (at(i) == QLatin1Char('.')) {
                ++i;
                const int fraction = i;
                while (i < n && at(i) >= QLatin1Char('0') && at(i) <= QLatin1Char('9'))
                    ++i;
                if (i == fraction && i - 1 == start)
                    refuse(start, QStringLiteral("."), s("不是数字"));
            }
            if (at(i).isLetter() || at(i) == QLatin1Char('_') || at(i) == QLatin1Char('.'))
                refuse(start, text.mid(start, i - start + 1), s("不是数字"));
            out.push_back({Token::Number, text.mid(start, i - start), start});
            continue;
        }
        // Names start with an ASCII letter and go on with letters, digits or underscores; the
        // parser decides whether a name is a code or a function.
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))) {
            while (i < n && ((at(i) >= QLatin1Char('a') && at(i) <= QLatin1Char('z')) ||
                             (at(i) >= QLatin1Char('A') && at(i) <= QLatin1Char('Z')) ||
                             (at(i) >= QLatin1Char('0') && at(i) <= QLatin1Char('9')) || at(i) == QLatin1Char('_')))
                ++i;
            out.push_back({Token::Name, text.mid(start, i - start), start});
            continue;
        }
        const QString two = text.mid(i, 2);
        // Comment markers are refused outright, so "A01--A02" is an error rather than a double
        // minus.
        if (two == QLatin1String("--") || two == QLatin1String("/*"))
            refuse(start, two, s("公式中不能有注释"));
        // Two-character comparisons are matched before single characters, so "<=" is one token,
        // not "<" then "=".
        if (two == QLatin1String("<=") || two == QLatin1String(">=") || two == QLatin1String("<>") ||
            two == QLatin1String("!=")) {
            out.push_back({Token::Op, two, start});
            i += 2;
            continue;
        }
        if (QStringLiteral("+-*/(),=<>").contains(c)) {
            out.push_back({Token::Op, QString(c), start});
            ++i;
            continue;
        }
        refuse(start, QString(c), s("不允许的字符"));
    }
    // The End token lets the parser peek past the last real token without a bounds check.
    out.push_back({Token::End, QString(), n});
    return out;
}

// How deep a formula may nest (brackets, signs, iif and round inside each other) and how many levels its
// tree may have (a long chain of operators is as deep as it is long). A formula typed in the form never
// comes near; one written into the database by other means could otherwise exhaust the stack of the parser
// or of whatever walks the tree.
constexpr int maxNesting = 40;
constexpr int maxHeight = 120;

// The embedded engine's SQL parser has a fixed stack of 100 levels, and some of our SQL costs it several
// levels per level of the formula: a division's right side about nine, iif's branches six or seven, a
// round three. What a formula's SQL costs is summed down each path of its tree (hundredths of a level,
// measured per construct with some margin) and kept under what the month's statement leaves room for, so
// that a formula the items form accepts is one the month's pass can run.
constexpr int maxSqlDepth = 8000;
// Returns the cost, in hundredths of a level, of going into child number kid of parent; leaves
// cost nothing, and Iif indices past 3 reuse the else weight.
int sqlWeight(const FormulaNode &parent, size_t kid)
{
    switch (parent.kind) {
    case FormulaNode::Negate:
        return 225;
    case FormulaNode::Round:
        return 350;
    case FormulaNode::Binary:
        if (parent.text == QLatin1String("/"))
            return kid == 0 ? 365 : 955;
        return kid == 0 ? 115 : 340;
    case FormulaNode::Iif: {
        static const int weights[] = {460, 700, 700, 585};
        return weights[std::min<size_t>(kid, 3)];
    }
    case FormulaNode::Number:
    case FormulaNode::Code:
        break;
    }
    return 0;
}

class Parser
{
public:
    explicit Parser(std::vector<Token> tokens) : m_tokens(std::move(tokens)) {}

    // Any token left after a complete expression, such as a stray ")", is refused.
    std::unique_ptr<FormulaNode> parseAll()
    {
        auto root = expression();
        if (peek().kind != Token::End)
            refuse(peek().pos, peek().text, s("多余的内容"));
        return root;
    }

private:
    const Token &peek() const { return m_tokens[m_at]; }
    Token take() { return m_tokens[m_at++]; }
    bool isOp(const char *op) const { return peek().kind == Token::Op && peek().text == QLatin1String(op); }
    void expect(const char *op, const QString &what)
    {
        if (!isOp(op))
            refuse(peek().pos, peek().text, what);
        ++m_at;
    }

    // Children are attached in order, so kids.size() before the push is the new child's index for
    // sqlWeight. In A01/(A02/A03) the inner division scores 955 from its right side and the outer
    // one 955 + 955 = 1910. Eight such right-nested divisions (7640) fit under 8000, and a ninth
    // (8595) is refused.
    void attach(FormulaNode &parent, std::unique_ptr<FormulaNode> kid) const
    {
        parent.height = std::max(parent.height, kid->height + 1);
        parent.sqlDepth = std::max(parent.sqlDepth, kid->sqlDepth + sqlWeight(parent, parent.kids.size()));
        parent.kids.push_back(std::move(kid));
        if (parent.height > maxHeight)
            refuse(peek().pos, peek().text, QStringLiteral("公式太复杂（超过%1层运算）").arg(maxHeight));
        if (parent.sqlDepth > maxSqlDepth)
            refuse(peek().pos, peek().text, s("公式太复杂：运算套得太深，数据库无法计算（可以把其中一部分放进前面的工资项目）"));
    }

    static std::unique_ptr<FormulaNode> node(FormulaNode::Kind kind, const QString &text = {})
    {
        auto n = std::make_unique<FormulaNode>();
        n->kind = kind;
        n->text = text;
        return n;
    }

    // Left-associative: A01-A02-A03 becomes ((A01-A02)-A03), each operator adding a level of
    // height, which is how a long flat chain can reach maxHeight.
    std::unique_ptr<FormulaNode> expression()
    {
        auto left = term();
        while (isOp("+") || isOp("-")) {
            auto op = node(FormulaNode::Binary, take().text);
            auto right = term();
            attach(*op, std::move(left));
            attach(*op, std::move(right));
            left = std::move(op);
        }
        return left;
    }

    std::unique_ptr<FormulaNode> term()
    {
        auto left = unary();
        while (isOp("*") || isOp("/")) {
            auto op = node(FormulaNode::Binary, take().text);
            auto right = unary();
            attach(*op, std::move(left));
            attach(*op, std::move(right));
            left = std::move(op);
        }
        return left;
    }

    std::unique_ptr<FormulaNode> unary()
    {
        // Every level of nesting passes here.
        struct Level
        {
            int &depth;
            // The count goes up on entry and down on every exit, including a throw. The top-level
            // call makes it 1, so 40 stacked signs pass and a 41st is refused; brackets and
            // functions count too, since each passes back through here.
            explicit Level(int &d) : depth(++d) {}
            ~Level() { --depth; }
            Level(const Level &) = delete;
            Level &operator=(const Level &) = delete;
        } level(m_nesting);
        // The formula itself is the first call; each bracket, sign or function inside it is one level more.
        if (m_nesting - 1 > maxNesting)
            refuse(peek().pos, peek().text, QStringLiteral("括号、函数或正负号嵌套太深（三者合计最多%1层）").arg(maxNesting));
        // A minus builds a Negate node; a plus is dropped, though it has already counted as a
        // nesting level.
        if (isOp("-")) {
            ++m_at;
            auto n = node(FormulaNode::Negate);
            attach(*n, unary());
            return n;
        }
        if (isOp("+")) {
            ++m_at;
            return unary();
        }
        return primary();
    }

    std::unique_ptr<FormulaNode> primary()
    {
        const Token t = peek();
        // A number keeps its digits as text: ".5" becomes "0.5" and "12." becomes "12", so any dot
        // has digits on both sides.
        if (t.kind == Token::Number) {
            ++m_at;
            QString digits = t.text;
            if (digits.startsWith(QLatin1Char('.')))
                digits.prepend(QLatin1Char('0'));
            if (digits.endsWith(QLatin1Char('.')))
                digits.chop(1);
            return node(FormulaNode::Number, digits);
        }
        if (isOp("(")) {
            ++m_at;
            auto inner = expression();
            expect(")", s("缺少右括号"));
            return inner;
        }
        if (t.kind == Token::Name) {
            ++m_at;
            const QString lower = t.text.toLower();
            // Function names match in any letter case and are checked before the code lookup.
            if (lower == QLatin1String("iif"))
                return iif(t);
            if (lower == QLatin1String("round"))
                return round(t);
            const QString code = itemCode(t.text);
            if (code.isEmpty())
                refuse(t.pos, t.text, s("不是工资项目代码，也不是可用的函数（只有iif和round）"));
            // T codes are valid item codes but are refused in arithmetic.
            if (itemKind(code) == ItemKind::Text)
                refuse(t.pos, t.text, s("是文字项目，不能参与计算"));
            return node(FormulaNode::Code, code);
        }
        if (t.kind == Token::End)
            refuse(t.pos, QString(), s("公式不完整，缺少数值"));
        refuse(t.pos, t.text, s("此处应是数值、项目代码或左括号"));
    }

    std::unique_ptr<FormulaNode> iif(const Token &name)
    {
        expect("(", s("iif后面应是左括号"));
        auto n = node(FormulaNode::Iif);
        auto left = expression();
        // The comparison must come right after the first expression; none of the lower parsing
        // levels consume a comparison token, so that expression stops there.
        static const char *const comparisons[] = {"=", "<>", "!=", "<", "<=", ">", ">="};
        QString op;
        for (const char *c : comparisons)
            if (isOp(c))
                op = take().text;
        if (op.isEmpty())
            refuse(peek().pos, peek().text, s("iif的条件应是比较，如 A02=0"));
        // "!=" is stored as "<>", so the SQL only carries the standard operator.
        if (op == QLatin1String("!="))
            op = QStringLiteral("<>");
        n->text = op;
        attach(*n, std::move(left));
        attach(*n, expression());
        expect(",", s("iif的条件后面应是逗号"));
        attach(*n, expression());
        expect(",", s("iif应有三项，用逗号分开"));
        attach(*n, expression());
        expect(")", s("缺少右括号"));
        Q_UNUSED(name);
        return n;
    }

    std::unique_ptr<FormulaNode> round(const Token &name)
    {
        Q_UNUSED(name);
        expect("(", s("round后面应是左括号"));
        auto n = node(FormulaNode::Round);
        attach(*n, expression());
        expect(",", s("round应写成 round(数值,位数)"));
        const Token places = peek();
        bool ok = false;
        // The places must be a plain Number token that converts to an int from 0 to 6; "2.5" fails
        // toInt, and a code is not a Number, so both are refused.
        const int digits = places.kind == Token::Number ? places.text.toInt(&ok) : -1;
        if (!ok || digits < 0 || digits > 6)
            refuse(places.pos, places.text, s("round的位数应是0到6的整数"));
        ++m_at;
        n->digits = digits;
        expect(")", s("缺少右括号"));
        return n;
    }

    std::vector<Token> m_tokens;
    size_t m_at = 0;
    int m_nesting = 0;
};

// Depth-first, left child first, skipping codes already listed, so A01+B02*A01 gives A01, B02.
void collect(const FormulaNode &n, QStringList &out)
{
    if (n.kind == FormulaNode::Code && !out.contains(n.text))
        out << n.text;
    for (const auto &k : n.kids)
        collect(*k, out);
}

QString sqlOf(const FormulaNode &n, Dialect::Engine engine, QVariantList &binds, const QHash<QString, QString> &names)
{
    const bool pg = engine == Dialect::Engine::Postgres;
    auto kid = [&](size_t i) { return sqlOf(*n.kids[i], engine, binds, names); };
    switch (n.kind) {
    // Numbers are bound as text and cast by the engine: numeric for Postgres, REAL otherwise.
    case FormulaNode::Number:
        binds << n.text;
        return pg ? QStringLiteral("CAST(? AS numeric)") : QStringLiteral("CAST(? AS REAL)");
    case FormulaNode::Code:
        return names.value(n.text, n.text); // one of the fixed codes (or our own name), never the typed text
    case FormulaNode::Negate:
        return QStringLiteral("(-%1)").arg(kid(0));
    case FormulaNode::Binary: {
        // The children are built in separate statements so their binds are appended left to right,
        // matching the placeholder order in the text; passing kid(0) and kid(1) straight to arg()
        // would leave that order unspecified.
        const QString l = kid(0);
        const QString r = kid(1);
        // NULLIF turns a zero divisor into NULL, the division then yields NULL, and COALESCE turns
        // that into 0, so 10/0 gives 0.
        if (n.text == QLatin1String("/"))
            return QStringLiteral("COALESCE(%1 / NULLIF(%2, 0), 0)").arg(l, r);
        return QStringLiteral("(%1 %2 %3)").arg(l, n.text, r);
    }
    case FormulaNode::Iif: {
        const QString l = kid(0);
        const QString r = kid(1);
        const QString a = kid(2);
        const QString b = kid(3);
        return QStringLiteral("(CASE WHEN %1 %2 %3 THEN %4 ELSE %5 END)").arg(l, n.text, r, a, b);
    }
    case FormulaNode::Round: {
        const QString x = kid(0);
        // The places are bound after x's own binds, matching the ? that follows x in the text;
        // Postgres needs the value cast to numeric for two-argument ROUND.
        binds << n.digits;
        return pg ? QStringLiteral("ROUND(CAST(%1 AS numeric), CAST(? AS integer))").arg(x)
                  : QStringLiteral("ROUND(%1, ?)").arg(x);
    }
    }
    return {};
}

} // namespace

Formula::Formula() = default;
Formula::~Formula() = default;
Formula::Formula(Formula &&) noexcept = default;
Formula &Formula::operator=(Formula &&) noexcept = default;

Formula Formula::parse(const QString &text)
{
    Formula f;
    try {
        // Blank or whitespace-only text is refused at position 0 with no token.
        if (text.trimmed().isEmpty())
            refuse(0, QString(), s("公式是空的"));
        Parser p(tokenize(text));
        f.m_root = p.parseAll();
    } catch (const Refused &r) {
        // The formula is left without a tree, so isValid() is false and sql() yields nothing.
        f.m_root.reset();
        f.m_error = r.error;
    }
    return f;
}

QStringList Formula::codes() const
{
    QStringList out;
    if (m_root)
        collect(*m_root, out);
    return out;
}

QString Formula::sql(Dialect::Engine engine, QVariantList &binds, const QHash<QString, QString> &names) const
{
    // An invalid formula yields empty SQL and adds no binds.
    return m_root ? sqlOf(*m_root, engine, binds, names) : QString();
}

QString refusalText(const FormulaError &error)
{
    // Positions are shown 1-based; an empty token, as with blank text or a formula ending too
    // early, uses the form without the quoted token.
    if (error.token.isEmpty())
        return QStringLiteral("公式有误（第%1个字符处）：%2。").arg(error.position + 1).arg(error.message);
    return QStringLiteral("公式有误（第%1个字符“%2”）：%3。").arg(error.position + 1).arg(error.token, error.message);
}

} // namespace payroll
