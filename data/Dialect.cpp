#include "Dialect.h"

#include "Schema.h"

namespace {

QVariant roundedMoney(const QVariant &value)
{
    if (value.isNull() || !value.isValid())
        return value;
    bool ok = false;
    const double v = value.toDouble(&ok);
    if (!ok)
        return value; // the engine refuses it with its own message
    return QString::number(v, 'f', 4).toDouble();
}

class SqliteDialect final : public Dialect
{
public:
    Engine engine() const override { return Engine::Sqlite; }
    QString driverName() const override { return QStringLiteral("QSQLITE"); }

    QString columnType(const ColumnDef &c) const override
    {
        const QString name = QString::fromLatin1(c.name);
        switch (c.type) {
        case ColType::Identity:
            return QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT");
        case ColType::Int:
            return QStringLiteral("INTEGER");
        case ColType::Varchar:
        case ColType::NVarchar:
        case ColType::Text:
            // Codes and names compare without regard to case, as users expect of them.
            return QStringLiteral("TEXT COLLATE NOCASE");
        case ColType::Bit:
            return QStringLiteral("INTEGER CHECK (%1 IN (0, 1))").arg(name);
        case ColType::Date:
            // Dates are ISO text; the check keeps anything else out.
            return QStringLiteral("TEXT CHECK (%1 IS date(%1))").arg(name);
        case ColType::Float:
        case ColType::SmallMoney:
        case ColType::Money:
            return QStringLiteral("REAL");
        }
        return {};
    }

    QString beginWrite() const override { return QStringLiteral("BEGIN IMMEDIATE"); }
    QVariant moneyValue(const QVariant &value) const override { return roundedMoney(value); }
};

} // namespace

const Dialect &Dialect::forEngine(Engine engine)
{
    static const SqliteDialect sqlite;
    switch (engine) {
    case Engine::Sqlite:
        return sqlite;
    case Engine::Postgres:
        break;
    }
    throw std::logic_error("engine not available");
}
