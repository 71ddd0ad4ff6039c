#pragma once

#include <QList>
#include <functional>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <Qt>

class Db;

// One column of a result table: the name the program knows it by, the caption users see, and the type of
// its values, which decides how they are shown and aligned.
struct ResultColumn
{
    enum class Type {
        Integer, // whole numbers
        Decimal, // numbers shown with `scale` decimals
        Money,   // kept to 4 decimals, shown with `scale` decimals
        Text,
        Date,    // shown as yyyy-M-d
        Flag,    // a mark: "y" when set, nothing when not
        Percent, // a whole number of per cent, shown as "58%" (a number in a percent format in a spreadsheet)
    };

    QString name;
    QString caption;
    Type type = Type::Text;
    int scale = 0; // decimals shown (Decimal and Money)
    // "#.##": at most `scale` decimals, no trailing zeros, no zero before the point, nothing for zero.
    bool trimmed = false;

    static ResultColumn integer(const QString &name, const QString &caption) { return {name, caption, Type::Integer, 0}; }
    static ResultColumn decimal(const QString &name, const QString &caption, int scale)
    {
        return {name, caption, Type::Decimal, scale};
    }
    static ResultColumn money(const QString &name, const QString &caption, int scale = 2)
    {
        return {name, caption, Type::Money, scale};
    }
    static ResultColumn text(const QString &name, const QString &caption) { return {name, caption, Type::Text, 0}; }
    static ResultColumn date(const QString &name, const QString &caption) { return {name, caption, Type::Date, 0}; }
    static ResultColumn flag(const QString &name, const QString &caption) { return {name, caption, Type::Flag, 0}; }
    static ResultColumn percent(const QString &name, const QString &caption) { return {name, caption, Type::Percent, 0}; }
    // A number of the salary sheet: "#.##".
    static ResultColumn sheetNumber(const QString &name, const QString &caption, int scale = 2)
    {
        return {name, caption, Type::Decimal, scale, true};
    }

    bool isNumeric() const
    {
        return type == Type::Integer || type == Type::Decimal || type == Type::Money || type == Type::Percent;
    }
    // Numbers to the right, text and dates to the left.
    Qt::Alignment alignment() const;
};

// What a list, an analysis or a staging step yields: typed columns, rows of values and an optional totals
// row. The grid's read-only model, the CSV and spreadsheet writers, the reports and the command-line tool
// all read it, and all show a cell by the same displayText(), so that they agree to the last digit.
//
// Values are kept as the engine gave them (exact decimal text from the server, a double from the embedded
// database), except that dates become QDate and whole numbers given as text become qlonglong. Numbers are
// shown by exact decimal rounding (half away from zero), never through a binary float's own rounding.
class ResultTable
{
public:
    using Row = QVariantList; // one value per column

    ResultTable() = default;
    explicit ResultTable(QList<ResultColumn> columns);

    // The rows of a query whose values are bound, never pasted. The query gives the columns in the order of
    // `columns`; a query that gives another number of columns, or fails, throws DbError.
    static ResultTable fromQuery(const Db &db, const QString &sql, const QVariantList &binds,
                                 QList<ResultColumn> columns);

    const QList<ResultColumn> &columns() const { return m_columns; }
    const ResultColumn &column(int column) const { return m_columns[column]; }
    int columnCount() const { return int(m_columns.size()); }
    // Without regard to case; -1 when there is no such column.
    int columnIndex(const QString &name) const;

    // `values` holds one value per column (missing ones are null, extra ones are dropped).
    void addRow(Row values);
    // Reorders the rows (a stable sort); the totals row stays last.
    void sortRows(const std::function<bool(const Row &, const Row &)> &less);
    int rowCount() const { return int(m_rows.size()); }
    const Row &row(int row) const { return m_rows[row]; }
    QVariant value(int row, int column) const { return m_rows[row][column]; }
    QString text(int row, int column) const { return displayText(m_columns[column], value(row, column)); }

    // The totals row, shown after the last row: its values, and its label, which shows in `labelColumn`.
    void setTotals(const QString &label, Row values, int labelColumn = 0);
    // Totals that are the exact sums of the named numeric columns over every row (null values left out; money
    // as the database keeps it, to 4 decimals); the other columns, and names that are not numeric columns
    // of the table, stay empty.
    void sumTotals(const QString &label, const QStringList &columnNames, int labelColumn = 0);
    void clearTotals();
    bool hasTotals() const { return m_hasTotals; }
    QString totalsLabel() const { return m_totalsLabel; }
    int totalsLabelColumn() const { return m_labelColumn; }
    const Row &totals() const { return m_totals; }
    QString totalsText(int column) const;

    // How every reader shows a value of `column`: empty for null; a number with the column's decimals (or
    // "#.##" for a trimmed column); a date as yyyy-M-d; a flag as "y" or nothing; anything that is not of the
    // column's type as it stands.
    static QString displayText(const ResultColumn &column, const QVariant &value);

private:
    Row normalised(Row values) const;

    QList<ResultColumn> m_columns;
    QList<Row> m_rows;
    bool m_hasTotals = false;
    QString m_totalsLabel;
    int m_labelColumn = 0;
    Row m_totals;
};
