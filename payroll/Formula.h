#pragma once

#include "data/engine/Dialect.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <memory>

// Salary formulas: an arithmetic expression over the month's item codes (any letter case) with + - * /,
// brackets, decimal numbers, iif(condition, a, b) whose condition compares two expressions (= <> != < <=
// > >=), and round(x, n) with n a whole number from 0 to 6. A text is parsed into a tree; SQL is made from
// the tree for the engine, every number a bound value, so nothing the clerk typed reaches the server as
// SQL text. Division by zero gives 0: the sheet's columns hold no empty values, and a pass never stops
// halfway on one worker's empty divisor.
namespace payroll {

// The 26 item codes in ascending order: A01..A05, B00..B15, T01..T05.
const QStringList &itemCodes();
// The canonical code ("B01") of `text` in any letter case; empty when it is none.
QString itemCode(const QString &text);
// What an item is, by the letter of its code, in any letter case: A a number (days, hours), B an amount of
// money, T a text; the one rule for it.
enum class ItemKind { None, Number, Money, Text };
ItemKind itemKind(const QString &code);
// An expression is a formula when it holds one of the letters A, B, a, b; otherwise it is a default value.
bool isFormula(const QString &expression);

struct FormulaNode;

// A refusal: where in the text (0-based character position), the offending token and the message to show.
struct FormulaError
{
    int position = -1;
    QString token;
    QString message;
    bool isError() const { return position >= 0 || !message.isEmpty(); }
};

class Formula
{
public:
    Formula();
    ~Formula();
    Formula(Formula &&) noexcept;
    Formula &operator=(Formula &&) noexcept;

    // Parses `text`; on a refusal the formula is empty and error() tells why.
    static Formula parse(const QString &text);

    bool isValid() const { return m_root != nullptr; }
    const FormulaError &error() const { return m_error; }
    // The item codes the formula reads, canonical, each once, in the order met.
    QStringList codes() const;
    // The SQL of the value for the engine, with `binds` receiving its values in order. An item code found in
    // `names` is read from the column named there instead of its own (a value worked out earlier in the
    // same statement).
    QString sql(Dialect::Engine engine, QVariantList &binds, const QHash<QString, QString> &names = {}) const;

private:
    std::unique_ptr<FormulaNode> m_root;
    FormulaError m_error;
};

// The message a refused text gets, pointing at the offending token.
QString refusalText(const FormulaError &error);

} // namespace payroll
