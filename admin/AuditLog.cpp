#include "admin/AuditLog.h"

#include "data/engine/DbError.h"
#include "data/session/Rights.h"

#include <QSqlQuery>

namespace auditlog {

namespace {
QString s(const char *text) { return QString::fromUtf8(text); }
} // namespace

ResultTable entries(const Session &session, const audit::Filter &filter)
{
    rights::require(session.login, rights::Act::ReadAudit);
    if (filter.from.isValid() && filter.to.isValid() && filter.to < filter.from)
        throw DbError(s("结束日期早于开始日期。"));
    return audit::report(session.db, filter);
}

audit::Verdict verify(const Session &session)
{
    rights::require(session.login, rights::Act::ReadAudit);
    return audit::verify(session.db);
}

qint64 archiveMonth(const Session &session, int year, int month, const QString &file)
{
    rights::require(session.login, rights::Act::Administer);
    return audit::archiveMonth(session.db, session.login.user, year, month, file);
}

audit::Verdict verifyArchive(const QString &file) { return audit::verifyArchive(file); }

ResultTable payHistory(const Session &session, int staffId, int year, int month)
{
    rights::require(session.login, rights::Act::ReadAudit);
    const QDate first(year, month, 1);
    if (!first.isValid() || staffId <= 0)
        throw DbError(s("请先选定员工和月份。"));
    const QDate last = first.addMonths(1).addDays(-1);
    ResultTable t({ResultColumn::text(s("what"), s("类别")), ResultColumn::date(s("dateD"), s("日期")),
                   ResultColumn::text(s("target"), s("内容")), ResultColumn::integer(s("qty"), s("数量")),
                   ResultColumn::money(s("money"), s("金额")), ResultColumn::text(s("who"), s("录入人/修改人")),
                   ResultColumn::text(s("at"), s("时间")), ResultColumn::text(s("via"), s("来源"))});
    // His records of the month, as they stand now (amounts follow corrections), each with who entered it.
    QSqlQuery q = session.db.exec(
        s("SELECT kind, dateD, target, qty, money, enteredBy, enteredAt, enteredVia FROM ("
          "SELECT 1 AS kind, s.dateD, m.MakeCode || ' 票号' || CAST(s.bindID AS varchar(12)) || ' 第' || CAST(s.PorderID AS varchar(12)) || '道' AS target, "
          "s.qty, s.money, s.enteredBy, s.enteredAt, s.enteredVia FROM datScan s LEFT JOIN objMake m ON m.MakeID = s.makeID "
          "WHERE s.staffID = ? AND s.dateD BETWEEN ? AND ? "
          "UNION ALL SELECT 2, h.dateD, m.MakeCode || ' 第' || CAST(h.PorderID AS varchar(12)) || '道', h.qty, h.money, h.enteredBy, "
          "h.enteredAt, h.enteredVia FROM datHand h LEFT JOIN objMake m ON m.MakeID = h.MakeID "
          "WHERE h.staffID = ? AND h.dateD BETWEEN ? AND ?) w ORDER BY dateD, kind, target"),
        {staffId, first, last, staffId, first, last});
    double pay = 0;
    qint64 pieces = 0;
    while (q.next()) {
        pay += q.value(4).toString().toDouble();
        pieces += q.value(3).toLongLong();
        t.addRow({q.value(0).toInt() == 1 ? s("扫描") : s("手工"), q.value(1), q.value(2), q.value(3), q.value(4), q.value(5),
                  q.value(6), audit::frontEndCaption(q.value(7).toString())});
    }
    // Then every entry of the log about him or moving his pay this month, from the month's first day on: a
    // price corrected later still moved this month's pay; only this month's part of it is told.
    audit::Filter f;
    f.from = first;
    f.staffId = staffId;
    f.period = year * 100 + month;
    const ResultTable log = audit::report(session.db, f);
    const int at = log.columnIndex(s("at")), user = log.columnIndex(s("userName")), via = log.columnIndex(s("via")),
              kind = log.columnIndex(s("kind")), target = log.columnIndex(s("target")), detail = log.columnIndex(s("detail")),
              moved = log.columnIndex(s("payMoved"));
    for (int r = 0; r < log.rowCount(); ++r)
        t.addRow({log.value(r, kind), QDate::fromString(log.value(r, at).toString().left(10), Qt::ISODate),
                  log.value(r, target).toString() + s("：") + log.value(r, detail).toString(), QVariant(), log.value(r, moved),
                  log.value(r, user), log.value(r, at), log.value(r, via)});
    // The month's pay is his records' as they stand; the log's rows say how it came to be so.
    t.setTotals(s("合计："), {s("合计："), QVariant(), QVariant(), pieces, pay, QVariant(), QVariant(), QVariant()});
    return t;
}

} // namespace auditlog
