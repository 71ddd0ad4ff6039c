#pragma once

#include <QString>
#include <QVariant>

struct ColumnDef;

// Everything that differs between the database engines lives behind this interface, so that the rest of
// the program writes one statement for both.
class Dialect
{
public:
    enum class Engine { Sqlite, Postgres };

    virtual ~Dialect() = default;
    virtual Engine engine() const = 0;
    virtual QString driverName() const = 0;

    // Column definition for CREATE TABLE (type, collation, checks), without the column name.
    virtual QString columnType(const ColumnDef &column) const = 0;
    // Statement that opens a write transaction.
    virtual QString beginWrite() const = 0;
    // A money value as it should be bound: rounded to 4 decimals, never through a lossy path.
    virtual QVariant moneyValue(const QVariant &value) const = 0;

    static const Dialect &forEngine(Engine engine);
};
