#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <vector>

class Db;

enum class ColType { Int, Identity, Varchar, NVarchar, Text, Bit, Date, Float, SmallMoney, Money };

struct ColumnDef
{
    const char *name;
    ColType type;
    int width = 0;                   // varchar: GBK bytes; nvarchar: characters
    const char *defaultValue = nullptr; // SQL literal
    bool notNull = false;
    const char *caption = nullptr;   // what a user calls the column, for messages
};

struct TableDef
{
    const char *name;
    std::vector<ColumnDef> columns;
    std::vector<const char *> primaryKey;            // empty when the identity column is the key
    std::vector<std::vector<const char *>> uniques;  // further unique keys
    bool embeddedOnly = false;                       // exists only in the embedded database
};

namespace schema {

// The version this program writes and understands.
constexpr int currentVersion = 1;

const std::vector<TableDef> &tables();
const TableDef *findTable(const QString &name);
const ColumnDef *findColumn(const TableDef &table, const QString &name);
// The identity column of `table`, or empty text.
QString identityColumn(const QString &table);

// Refuses (DbError, nothing written) a text value longer than its column allows. Names are matched without
// regard to case, as the database does.
void checkTextWidths(const QString &table, const QVariantMap &values);

// Creates every table, index and view and the seeded rows, in one transaction.
void create(Db &db);

int version(Db &db);

// One step of an upgrade: from `from` to `from + 1`.
struct Migration
{
    int from;
    std::function<void(Db &)> apply;
};

const QList<Migration> &migrations();

// Brings an older database up to `target` (each step in its own transaction, after `backup` ran once);
// refuses a newer one with a clear message. Returns true when anything was upgraded.
bool upgrade(Db &db, const std::function<void()> &backup, const QList<Migration> &steps = migrations(),
             int target = currentVersion);

} // namespace schema
