#include "production/TicketPrint.h"
#include "production/internal/TicketPrintDb.h"
#include "data/session/Session.h"

#include "data/schema/Schema.h"
#include "data/rules/TicketNumber.h"

#include "data/engine/Database.h"

#include <QDateTime>

namespace tickets {

namespace {

// The fields of each ticket position, in the order of the print's columns: bundle, step, ticket number,
// order, size, spread, pieces, process.
struct PositionField
{
    const char *name;
    const char *source; // the staged ticket's column
    ResultColumn::Type type;
};
constexpr PositionField positionFields[] = {
    {"BindID", "bindID", ResultColumn::Type::Integer},    {"ProcessID", "PorderID", ResultColumn::Type::Integer},
    {"barcode", "ticket", ResultColumn::Type::Text},      {"makeCode", "makeCode", ResultColumn::Type::Text},
    {"SizeCode", "sizeCode", ResultColumn::Type::Text},   {"BedNo", "BedNo", ResultColumn::Type::Integer},
    {"Qty", "qty", ResultColumn::Type::Integer},          {"ProcessCode", "ProcessCode", ResultColumn::Type::Text},
};

QString fieldName(const PositionField &f, int position)
{
    return QString::fromLatin1(f.name) + QString::number(position);
}

// One statement lays out the whole range: the tickets of each bundle are numbered in step order, and
// ticket k (from 0) goes to row k / 4 of its bundle, in position k % 4 + 1. The server groups each row's
// four tickets; the embedded engine, whose grouping of many conditional columns is slow, joins each row's
// first ticket with the next three of its bundle instead (the server would nest loops over that join).
QString stagingSql(Dialect::Engine engine)
{
    const QString ticket = ticketNumberSql(QStringLiteral("PorderID"), QStringLiteral("bindID"));
    QStringList targets{QStringLiteral("printID"), QStringLiteral("ColorCode")};
    if (engine == Dialect::Engine::Postgres) {
        QStringList values{QStringLiteral("CAST(? AS INTEGER)"), QStringLiteral("max(CASE WHEN pos = 0 THEN colorCode END)")};
        for (int position = 1; position <= 4; ++position)
            for (const PositionField &f : positionFields) {
                targets << fieldName(f, position);
                values << QStringLiteral("max(CASE WHEN pos = %1 THEN %2 END)").arg(position - 1).arg(QLatin1String(f.source));
            }
        return QStringLiteral(
                   "INSERT INTO temprint (%1) SELECT %2 FROM ("
                   "SELECT bindID, PorderID, makeCode, sizeCode, BedNo, qty, ProcessCode, colorCode, ticket, "
                   "(n - 1) / 4 AS rowNo, (n - 1) % 4 AS pos FROM ("
                   "SELECT bindID, PorderID, makeCode, sizeCode, BedNo, qty, ProcessCode, colorCode, %3 AS ticket, "
                   "row_number() OVER (PARTITION BY bindID ORDER BY PorderID) AS n "
                   "FROM vwTicket WHERE bindID BETWEEN ? AND ?) numbered) placed "
                   "GROUP BY bindID, rowNo")
            .arg(targets.join(QLatin1Char(',')), values.join(QLatin1Char(',')), ticket);
    }
    QStringList values{QStringLiteral("CAST(? AS INTEGER)"), QStringLiteral("p1.colorCode")};
    QStringList joins;
    for (int position = 1; position <= 4; ++position) {
        for (const PositionField &f : positionFields) {
            targets << fieldName(f, position);
            values << QStringLiteral("p%1.%2").arg(position).arg(QLatin1String(f.source));
        }
        if (position > 1)
            joins << QStringLiteral("LEFT JOIN numbered p%1 ON p%1.bindID = p1.bindID AND p%1.n = p1.n + %2").arg(position).arg(position - 1);
    }
    return QStringLiteral(
               "WITH numbered AS (SELECT bindID, PorderID, makeCode, sizeCode, BedNo, qty, ProcessCode, colorCode, "
               "%4 AS ticket, row_number() OVER (PARTITION BY bindID ORDER BY PorderID) AS n "
               "FROM vwTicket WHERE bindID BETWEEN ? AND ?) "
               "INSERT INTO temprint (%1) SELECT %2 FROM numbered p1 %3 WHERE (p1.n - 1) % 4 = 0")
        .arg(targets.join(QLatin1Char(',')), values.join(QLatin1Char(',')), joins.join(QLatin1Char(' ')), ticket);
}

QString printSql()
{
    QStringList names;
    for (const ResultColumn &c : printColumns())
        names << c.name;
    return QStringLiteral("SELECT %1 FROM temprint WHERE printID = ? ORDER BY BindID1, ProcessID1").arg(names.join(QLatin1Char(',')));
}

} // namespace

QList<ResultColumn> printColumns()
{
    QList<ResultColumn> columns;
    for (const PositionField &f : positionFields)
        for (int position = 1; position <= 4; ++position)
            columns << ResultColumn{fieldName(f, position), fieldName(f, position), f.type, 0};
    columns << ResultColumn::text(QStringLiteral("ColorCode"), QStringLiteral("ColorCode"));
    return columns;
}

StagedPrint stage(const Db &db, const QString &user, qint64 first, qint64 last)
{
    const Dialect::Engine engine = db.dialect().engine();
    static const QString stagingServer = stagingSql(Dialect::Engine::Postgres);
    static const QString stagingEmbedded = stagingSql(Dialect::Engine::Sqlite);
    static const QString reading = printSql();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString stamp = now.toString(Qt::ISODate).left(19);
    const QString dayAgo = now.addDays(-1).toString(Qt::ISODate).left(19);

    Transaction tx(db);
    const QString leftOver = QStringLiteral("SELECT printID FROM datPrintJob WHERE ldbUser = ? OR stagedAt < ?");
    db.run(QStringLiteral("DELETE FROM temprint WHERE printID IN (%1)").arg(leftOver), {user, dayAgo});
    db.run(QStringLiteral("DELETE FROM datPrintJob WHERE ldbUser = ? OR stagedAt < ?"), {user, dayAgo});
    StagedPrint print;
    print.printId = schema::insert(db, QStringLiteral("datPrintJob"), {{QStringLiteral("ldbUser"), user}, {QStringLiteral("stagedAt"), stamp}})
                        .toLongLong();
    if (engine == Dialect::Engine::Postgres)
        db.run(stagingServer, {print.printId, first, last});
    else
        db.run(stagingEmbedded, {first, last, print.printId});
    print.rows = ResultTable::fromQuery(db, reading, {print.printId}, printColumns());
    tx.commit();
    return print;
}

StagedPrint stage(const Session &session, qint64 first, qint64 last)
{
    return stage(session.db, session.login.user, first, last);
}

} // namespace tickets
