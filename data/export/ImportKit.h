#pragma once

#include "data/export/ResultTable.h"
#include "data/export/SheetReader.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// What every import shares: the file's columns found by their titles, the rows' values read and checked,
// and the verdict of every row. An import never deletes a row; it writes all its rows or none.
namespace importing {

enum class Kind { New, Changed, Unchanged, Refused };
QString kindText(Kind kind); // 新增, 修改, 不变, 拒绝

struct Verdict
{
    int line = 0;   // the row of the file (1 = the first row), 0 for the file as a whole
    QString item;   // what the row is about: a name, a code, "红/XL"
    Kind kind = Kind::Unchanged;
    QString detail; // the fields changed (old → new), or the reason of a refusal

    bool operator==(const Verdict &) const = default;
};

struct Options
{
    bool dryRun = false;      // verdicts only, nothing written
    bool addMissing = false;  // unknown colours, sizes and processes are added to their registers
    bool skipRefused = false; // the refused rows are left out and the others written
};

struct Outcome
{
    QList<Verdict> verdicts;
    QStringList added; // registers' entries the import adds (or would add): "颜色 红"
    bool written = false;

    int count(Kind kind) const;
    // Whether the rows may be written: no refused row, or the refused ones are to be left out.
    bool writable(const Options &options) const { return count(Kind::Refused) == 0 || options.skipRefused; }
    // The verdicts as a table (行, 内容, 结果, 说明), for the screen, the command line and a CSV.
    ResultTable table() const;
    // "新增 3，修改 1，不变 20，拒绝 2" and what was done.
    QString summary() const;
};

// A column of an import: the name the program knows it by and the titles it goes by (the program's own
// export title first, then the usual synonyms), compared without case and blanks.
struct Field
{
    const char *key;
    QStringList titles;
};

// Where each field's column is, found in one title row.
class Columns
{
public:
    Columns(const sheets::Row &titles, const QList<Field> &fields);
    bool has(const char *key) const { return at(key) >= 0; }
    int at(const char *key) const;
    // The cell's text, trimmed; empty when the file has no such column.
    QString text(const sheets::Row &row, const char *key) const;
    QVariant cell(const sheets::Row &row, const char *key) const;
    // The fields found: how many.
    int found() const;

private:
    QList<QPair<QString, int>> m_at;
};

// Whether `titles` names a column of `field`.
bool isTitle(const QString &text, const Field &field);
QString normalisedTitle(const QString &text);

// Values of a row's cells, or the reason they are refused (as the verdict says it).
struct Parsed
{
    QVariant value; // null when the cell is empty
    QString error;  // empty when the value is good
};
Parsed integer(const QVariant &cell, const QString &caption, bool mayBeNegative = false);
Parsed number(const QVariant &cell, const QString &caption); // 4 decimals at most (money), not negative
Parsed date(const QVariant &cell, const QString &caption);
Parsed flag(const QVariant &cell, const QString &caption); // y/Y/1/是/√ set, empty/n/0/否 clear
Parsed text(const QVariant &cell, const QString &caption, int gbkWidth);

// A stored value as the verdicts show it (old → new).
QString shown(const QVariant &value);

} // namespace importing
