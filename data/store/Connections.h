#pragma once

#include "data/engine/Database.h"

#include <QList>
#include <QPair>
#include <QStringList>

// A small id <-> code table for the grids that show a colour, size or process by its code.
class CodeCache
{
public:
    void load(const Db &db, const QString &sql); // two columns: id, code
    void clear() { m_rows.clear(); }
    bool isEmpty() const { return m_rows.isEmpty(); }
    int size() const { return int(m_rows.size()); }
    // The code of `id`; empty text when none.
    QString code(int id) const;
    // The id of `code` (exact match first, then without regard to case, as the database compares); 0 when
    // none.
    int id(const QString &code) const;
    QStringList codes() const;

private:
    QList<QPair<int, QString>> m_rows;
};

// The data module: the two connections, the scratch query and command, and the lookup caches.
class Connections
{
public:
    Connections() = default;
    ~Connections();
    Connections(const Connections &) = delete;
    Connections &operator=(const Connections &) = delete;

    static constexpr const char *mainConnection = "cnMain";
    static constexpr const char *toolConnection = "cnTool";

    Db mainDb; // the main connection, opened by the login
    Db toolDb; // the tool connection, opened by start-up; backup and restore use it again

    CodeCache cdsColor;
    CodeCache cdsSize;
    CodeCache cdsProcess;

    // `resultColumn` of the first row of `table` whose `keyColumn` equals `value` (bound), as an integer;
    // 0 when there is none. Table and column names must be the program's own: unknown ones are refused.
    int LookupIdByCode(const QString &table, const QString &resultColumn, const QString &keyColumn,
                       const QString &value) const;

    void LoadColorCache();
    void LoadSizeCache();
    void LoadProcessCache();
};
