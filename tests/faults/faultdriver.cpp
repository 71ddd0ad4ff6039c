// Runs one write action of the program through its core, as its windows run it, for the fault runners
// (the command line has no spread or scan command): on the embedded database file or on the server's qvsc,
// logged in as the administrator.
//
// Usage: faultdriver (--db FILE | --server SOCKET-FOLDER PORT) ACTION ...
//   spread ORDER DATE          one spread of the order on its next bed: every size by every colour,
//                              layouts 2 and 1, layers 10 and 5
//   scans WORKER DATE COUNT    the first COUNT tickets of open orders not scanned yet (by bundle, then printed step),
//                              scanned one by one at the worker's desk
//   check                      the steps' running totals and the bundles to look at equal what the
//                              records give (worked out again in a transaction that is rolled back)
// Exit 0 when the action went through (check: when they are equal); 1 with the message on stderr.
#include "data/engine/Database.h"
#include "data/engine/DbError.h"
#include "data/rules/TicketNumber.h"
#include "data/schema/Schema.h"
#include "data/session/Session.h"
#include "production/Bundles.h"
#include "production/PieceWork.h"

#include <QCoreApplication>
#include <QDate>
#include <QSqlQuery>
#include <QSqlRecord>
#include <cstdio>

namespace {

QString s(const char *utf8) { return QString::fromUtf8(utf8); }

int idOf(const Db &db, const QString &sql, const QVariantList &binds)
{
    const QVariant v = db.scalar(sql, binds);
    if (v.isNull())
        throw DbError(s("not found: ") + binds.value(0).toString());
    return v.toInt();
}

QStringList rows(const Db &db, const QString &sql)
{
    QStringList out;
    QSqlQuery q = db.exec(sql);
    while (q.next()) {
        QStringList values;
        for (int i = 0; i < q.record().count(); ++i)
            values << q.value(i).toString();
        out << values.join(QLatin1Char('|'));
    }
    return out;
}

void spread(const Db &db, const QString &order, const QDate &day)
{
    const int make = idOf(db, s("SELECT MakeID FROM objMake WHERE MakeCode = ?"), {order});
    QList<bundles::SizeRow> sizes;
    QList<bundles::ColorRun> colors;
    for (const QString &id : rows(db, s("SELECT SizeID FROM objSize ORDER BY SizeID")))
        sizes << bundles::SizeRow{id.toInt(), sizes.isEmpty() ? 2 : 1};
    for (const QString &id : rows(db, s("SELECT ColorID FROM objColor ORDER BY ColorID")))
        colors << bundles::ColorRun{id.toInt(), colors.isEmpty() ? 10 : 5};
    const int bed = db.scalar(s("SELECT coalesce(max(BedNo), 0) + 1 FROM datBind WHERE makeID = ?"), {make}).toInt();
    bundles::generateSpread(db, make, QString::number(bed), sizes, colors, day);
}

void scans(const Session &session, const QString &worker, const QDate &day, int count)
{
    const Db &db = session.db;
    const int staff = idOf(db, s("SELECT StaffID FROM objStaff WHERE StaffCode = ?"), {worker});
    QStringList tickets;
    for (const QString &row : rows(db, s("SELECT b.bindID, o.PorderID FROM datBind b JOIN objMakeOrder o ON o.MakeID = b.makeID "
                                         "JOIN objMake m ON m.MakeID = b.makeID AND m.stopp = 0 WHERE o.printt = 1 AND NOT EXISTS (SELECT 1 FROM datScan r WHERE r.bindID = b.bindID "
                                         "AND r.PorderID = o.PorderID) ORDER BY b.bindID, o.PorderID")))
        if (tickets.size() < count)
            tickets << composeTicketNumber(row.section(QLatin1Char('|'), 1, 1).toInt(), row.section(QLatin1Char('|'), 0, 0).toInt());
    piecework::ScanDesk desk(session);
    for (const QString &ticket : tickets)
        desk.record(staff, day, ticket, s("1"));
}

bool check(const Db &db)
{
    bool ok = true;
    const QStringList kept = rows(db, s("SELECT makeID, PorderID, qty FROM datStepDone WHERE qty <> 0 ORDER BY 1, 2"));
    const QStringList worked = rows(db, s("SELECT makeID, PorderID, sum(q) FROM (SELECT makeID, PorderID, coalesce(qty, 0) AS q "
                                          "FROM datScan WHERE makeID IS NOT NULL UNION ALL SELECT MakeID, PorderID, "
                                          "coalesce(qty, 0) FROM datHand) w GROUP BY makeID, PorderID HAVING sum(q) <> 0 "
                                          "ORDER BY 1, 2"));
    if (kept != worked) {
        std::fprintf(stderr, "step totals kept: %s\nfrom the records: %s\n", qPrintable(kept.join(QLatin1Char(' '))),
                     qPrintable(worked.join(QLatin1Char(' '))));
        ok = false;
    }
    // Each worker's days (amounts to the 4 decimals money is kept to: the two sides add in other orders).
    const QStringList days = rows(db, s("SELECT staffID, dateD, records, qty, round(CAST(money AS numeric), 4) FROM datStaffDay ORDER BY 1, 2"));
    const QStringList fromRecords = rows(db, s("SELECT staffID, dateD, count(*), sum(q), round(CAST(sum(m) AS numeric), 4) FROM ("
                                               "SELECT staffID, dateD, coalesce(qty, 0) AS q, coalesce(money, 0) AS m FROM datScan "
                                               "UNION ALL SELECT staffID, dateD, qty, coalesce(money, 0) FROM datHand) w "
                                               "GROUP BY staffID, dateD ORDER BY 1, 2"));
    if (days != fromRecords) {
        std::fprintf(stderr, "workers' days kept: %s\nfrom the records: %s\n", qPrintable(days.join(QLatin1Char(' '))),
                     qPrintable(fromRecords.join(QLatin1Char(' '))));
        ok = false;
    }
    const QString issues = s("SELECT bindID FROM datScanIssue ORDER BY 1");
    const QStringList listed = rows(db, issues);
    Transaction tx(db); // never committed
    for (const QString &sql : schema::recountBundleIssues(s("1 = 1")))
        db.run(sql);
    const QStringList recounted = rows(db, issues);
    if (listed != recounted) {
        std::fprintf(stderr, "bundles to look at: %s\nfrom the records: %s\n", qPrintable(listed.join(QLatin1Char(' '))),
                     qPrintable(recounted.join(QLatin1Char(' '))));
        ok = false;
    }
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    ConnectionSpec where;
    if (args.size() >= 2 && args[0] == s("--db")) {
        where.database = args[1];
        args = args.mid(2);
    } else if (args.size() >= 3 && args[0] == s("--server")) {
        where.engine = DbEngine::Postgres;
        where.host = args[1];
        where.port = args[2].toInt();
        where.database = s("qvsc");
        args = args.mid(3);
    } else {
        std::fprintf(stderr, "usage: faultdriver (--db FILE | --server SOCKET-FOLDER PORT) spread|scans ...\n");
        return 2;
    }
    try {
        Session session{Db::open(where, s("fault-driver")), administratorLogin()};
        if (args.size() == 3 && args[0] == s("spread"))
            spread(session.db, args[1], QDate::fromString(args[2], Qt::ISODate));
        else if (args.size() == 4 && args[0] == s("scans"))
            scans(session, args[1], QDate::fromString(args[2], Qt::ISODate), args[3].toInt());
        else if (args.size() == 1 && args[0] == s("check"))
            return check(session.db) ? 0 : 1;
        else {
            std::fprintf(stderr, "unknown action\n");
            return 2;
        }
    } catch (const DbError &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
