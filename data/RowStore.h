#pragma once

#include "data/audit/Audit.h"
#include "data/session/Rights.h"
#include "data/engine/Database.h"
#include "data/schema/Schema.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>
#include <utility>

// Which rows of a table a grid works on: every `column = value` term holds, in the order of `orderBy`
// (ascending; the key follows, so that the order is the same on both engines). Column names are checked
// against the schema.
struct RowScope
{
    QList<QPair<QString, QVariant>> equals;
    QStringList orderBy;
};

// The rows of one table, read by a scope and written by key. An update or a deletion first checks that the
// row is still as it was read (every column) and touches exactly that row; otherwise it throws
// DbError(Conflict) with "该记录已被其他用户修改或删除，请刷新后再改。" and changes nothing. Every write is one
// transaction that also reads the row back as the engine stored it, and appends the change log's entry of
// what it changed (data/audit/Audit.h) in that transaction.
class RowStore
{
public:
    using Row = QVariantList; // one value per column, in the table's column order

    // `table` must be one of the schema's tables (DbError otherwise).
    RowStore(const Db &db, const QString &table);

    const Db &db() const { return m_db; }
    // The same store (table, right, rules, scope) on another connection to the same database: a grid's
    // read on a background connection.
    RowStore on(const Db &db) const
    {
        RowStore copy = *this;
        copy.m_db = db;
        return copy;
    }
    QString table() const { return m_table; }
    const QStringList &columns() const { return m_columns; }
    int columnIndex(const QString &name) const; // without regard to case; -1 when unknown
    ColType columnType(int column) const { return m_def->columns[size_t(column)].type; }
    int identityColumn() const { return m_identity; }
    const QList<int> &keyColumns() const { return m_key; }

    // The right every insert, update and deletion needs, checked before anything is written (DbError with
    // the refusal): the store refuses what the form would refuse, whoever calls it.
    void requireRight(const CurrentLogin &login, rights::Act act);

    // What saving a row of this table means beyond writing it, where the core has rules for the table:
    // `prepare` has the last word on the values before they are written (`original` is empty for a new row)
    // and refuses with DbError; `within` runs in the same transaction after the row was written (and before
    // `alsoWithin`).
    struct Rules
    {
        std::function<void(Row &values, const Row &original)> prepare;
        std::function<void(const Db &db, const Row &written)> within;
    };
    void setRules(Rules rules) { m_rules = std::move(rules); }
    // Whether saving a row may change it further than typed (the rules' work within the save).
    bool changesFurther() const { return bool(m_rules.within); }

    void setScope(const RowScope &scope);
    const RowScope &scope() const { return m_scope; }

    QList<Row> select() const;
    // A new row; null values stay out of the statement, so the columns' defaults apply.
    Row insert(const Row &values) const;
    // The columns of `values` that differ from `original` (a row as read). `alsoWithin`, when given, runs
    // in the same transaction after the row was written (what the saving of this row entails, such as the
    // salary row's formulas): its failure leaves the row as it was. The row returned is the row as written.
    Row update(const Row &original, const Row &values, const std::function<void(const Row &written)> &alsoWithin = {}) const;
    void remove(const Row &original) const;
    // The row with the key of `row` as it is stored now; empty when there is none.
    Row reread(const Row &row) const;

    // Two values of one column, equal as the engine would store them (an empty text is no value; a date
    // equals its ISO text).
    static bool isEmptyValue(const QVariant &v);
    static bool sameValue(const QVariant &a, const QVariant &b);

private:
    QString selectList() const;
    Row readByKey(const Row &row) const;
    void matchAll(const Row &original, QStringList &conds, QVariantList &binds) const;

    Db m_db;
    QString m_table;
    const TableDef *m_def = nullptr;
    QStringList m_columns;
    QList<int> m_key;
    int m_identity = -1;
    RowScope m_scope;
    std::optional<std::pair<CurrentLogin, rights::Act>> m_right;
    Rules m_rules;
    void checkRight() const;
    // The login whose right the writes check: the user the change log names.
    QString actor() const;
    // Appends the change log's entry of a row added (`before` empty), changed or deleted (`after` empty), in
    // the write's transaction; `payBefore`: the pay of the records it reaches, read before the write.
    void logChange(const Row &before, const Row &after, const std::optional<audit::PayByWorker> &payBefore) const;
};
