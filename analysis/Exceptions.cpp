// The exception list: tickets claimed twice, earlier steps not scanned, hand entry beyond the order.
#include "analysis/AnalysisKit.h"
#include "data/rules/Collation.h"
#include "data/rules/Routines.h"

#include <QHash>
#include <QLocale>
#include <QMap>
#include <QSet>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

namespace analysis {

using namespace kit;

QString exceptionsHelpText()
{
    return s("异常工票列出所选期间内三类需要核对的记录：\n"
             "一票多记：同一张工票（同一扎、同一工序）被记给了不止一位员工或不止一天。"
             "请核对工票原件，删除多记的一条，以免重复计薪。\n"
             "漏扫前道：同一扎的后道打印工序已扫描，而前面某道打印工序还没有扫描记录。"
             "请查找该工票是否遗失或未交回，或是否被扫错工序。\n"
             "手工超量：无工票计件中某工序录入的件数合计超过了制单数。"
             "请核对手工录入的件数，更正多录或录错工序的记录。\n"
             "右键中快捷菜单中的“排序”、“导出至EXCEL”能帮助您进一步核对。");
}

ResultTable exceptions(const Db &db, const QDate &from, const QDate &to)
{
    refuseReversed(from, to);
    ResultTable table({ResultColumn::text(QStringLiteral("kind"), s("类别")),
                       ResultColumn::text(QStringLiteral("makeCode"), s("制单")),
                       ResultColumn::integer(QStringLiteral("bindID"), s("扎号")),
                       ResultColumn::text(QStringLiteral("process"), s("工序")),
                       ResultColumn::text(QStringLiteral("staff"), s("员工")),
                       ResultColumn::text(QStringLiteral("days"), s("日期")),
                       // One number, three meanings: said in the title.
                       ResultColumn::integer(QStringLiteral("qty"), s("件数（多记合计/扎件数/手工合计）"))});
    Names names;
    names.loadOrders(db);
    names.loadSteps(db);
    names.loadStaff(db);
    const auto joinDays = [](QList<QDate> days) {
        std::sort(days.begin(), days.end());
        days.erase(std::unique(days.begin(), days.end()), days.end());
        QStringList out;
        for (const QDate &d : days)
            out << d.toString(QStringLiteral("yyyy-MM-dd")); // padded: a list of days lines up
        return out.join(QStringLiteral("、"));
    };
    // Workers' names by pinyin: every name ranked once, the lists sorted by rank.
    QHash<QString, int> staffRank;
    {
        QStringList all;
        for (const Staff &st : std::as_const(names.staff))
            all << st.code;
        std::sort(all.begin(), all.end(), [](const QString &a, const QString &b) { return collation::compare(a, b) < 0; });
        for (const QString &code : std::as_const(all))
            staffRank.insert(code, int(staffRank.size()));
    }
    const auto joinSorted = [&staffRank](QStringList list) {
        list.removeDuplicates();
        std::sort(list.begin(), list.end(), [&](const QString &a, const QString &b) {
            const int ra = staffRank.value(a, -1), rb = staffRank.value(b, -1);
            return ra != rb ? ra < rb : a < b;
        });
        return list.join(QStringLiteral("、"));
    };
    struct Scan
    {
        qlonglong step, staff;
        QDate day;
        qlonglong qty;
    };
    struct Bundle
    {
        qlonglong make = 0;
        QList<Scan> scans;
    };
    // The bundles to look at: those the database keeps apart as having a ticket recorded more than once or
    // a printed step without a scan below the last one scanned, with a scan in the range. Only those
    // bundles are read whole and checked exactly below.
    std::map<qlonglong, Bundle> bundles;
    {
        QSqlQuery q = db.exec(QStringLiteral("SELECT i.bindID FROM datScanIssue i WHERE EXISTS (SELECT 1 FROM datScan s "
                                             "WHERE s.bindID = i.bindID AND s.dateD BETWEEN ? AND ?)"),
                              {from, to});
        while (q.next())
            bundles[q.value(0).toLongLong()];
    }
    {
        Statement scans(db, QStringLiteral("SELECT PorderID, staffID, dateD, qty, makeID FROM datScan WHERE bindID = ?"));
        for (auto &[bindId, b] : bundles) {
            QSqlQuery &q = scans.exec({bindId});
            while (q.next()) {
                b.make = q.value(4).toLongLong();
                b.scans.append({q.value(0).toLongLong(), q.value(1).toLongLong(), dateValue(q.value(2)), q.value(3).toLongLong()});
            }
        }
    }
    QHash<qlonglong, QList<qlonglong>> printedSteps; // per order, ascending
    for (auto it = names.steps.cbegin(); it != names.steps.cend(); ++it)
        if (it->printed)
            printedSteps[it.key() >> 32] << (it.key() & 0xffffffff);
    for (auto &list : printedSteps)
        std::sort(list.begin(), list.end());
    const auto inRange = [&](const QDate &d) { return d >= from && d <= to; };
    const auto stepText = [&](qlonglong make, qlonglong step) {
        return processText(int(step), names.steps.value(stepKey(make, step)).process);
    };
    for (const auto &[bindId, b] : bundles) {
        const auto order = names.orders.constFind(b.make);
        if (order == names.orders.cend())
            continue;
        std::map<qlonglong, QList<const Scan *>> byStep;
        for (const Scan &sc : b.scans)
            byStep[sc.step] << &sc;
        // The same ticket recorded more than once, one of the records in the range.
        for (const auto &[step, list] : byStep) {
            if (list.size() < 2 || std::none_of(list.begin(), list.end(), [&](const Scan *sc) { return inRange(sc->day); }))
                continue;
            QStringList staff;
            QList<QDate> days;
            qlonglong qty = 0;
            for (const Scan *sc : list) {
                staff << names.staff.value(sc->staff).code;
                days << sc->day;
                qty += sc->qty;
            }
            table.addRow({s("一票多记"), order->code, bindId, stepText(b.make, step), joinSorted(staff), joinDays(days), qty});
        }
        // An earlier printed step without a scan below a later one scanned in the range.
        qlonglong lastInRange = -1;
        QStringList staff;
        QList<QDate> days;
        qlonglong qty = 0;
        for (const Scan &sc : b.scans)
            if (inRange(sc.day) && names.steps.value(stepKey(b.make, sc.step)).printed) {
                lastInRange = std::max(lastInRange, sc.step);
                staff << names.staff.value(sc.staff).code;
                days << sc.day;
                qty = sc.qty;
            }
        if (lastInRange < 0)
            continue;
        for (const qlonglong step : printedSteps.value(b.make)) {
            if (step >= lastInRange)
                break;
            if (byStep.count(step))
                continue;
            table.addRow({s("漏扫前道"), order->code, bindId, stepText(b.make, step), joinSorted(staff), joinDays(days), qty});
        }
    }
    // Hand-entered pieces of a step beyond the order quantity, some of them entered in the range.
    {
        struct Hand
        {
            qlonglong qty = 0;
            QStringList staff;
            QList<QDate> days;
        };
        // The hand-entered pieces of each step entered in the range, from the order index; only the steps
        // over their order's quantity are read record by record.
        std::map<qlonglong, Hand> steps;
        QSqlQuery q = db.exec(QStringLiteral("SELECT h.MakeID, h.PorderID, SUM(h.qty) FROM datHand h JOIN "
                                             "(SELECT DISTINCT MakeID, PorderID FROM datHand WHERE dateD BETWEEN ? AND ?) r "
                                             "ON r.MakeID = h.MakeID AND r.PorderID = h.PorderID GROUP BY h.MakeID, h.PorderID"),
                              {from, to});
        while (q.next()) {
            const auto order = names.orders.constFind(q.value(0).toLongLong());
            if (order != names.orders.cend() && q.value(2).toLongLong() > order->qty)
                steps[stepKey(q.value(0).toLongLong(), q.value(1).toLongLong())].qty = q.value(2).toLongLong();
        }
        // Who entered them, and when: the records of the range only (a step's whole history would name
        // every hand record of the order).
        Statement records(db, QStringLiteral("SELECT staffID, dateD FROM datHand WHERE MakeID = ? AND PorderID = ? "
                                             "AND dateD BETWEEN ? AND ?"));
        for (auto &[key, h] : steps) {
            QSqlQuery &r = records.exec({key >> 32, key & 0xffffffff, from, to});
            while (r.next()) {
                h.staff << names.staff.value(r.value(0).toLongLong()).code;
                h.days << dateValue(r.value(1));
            }
        }
        for (auto &[key, h] : steps) {
            const qlonglong make = key >> 32, step = key & 0xffffffff;
            const auto order = names.orders.constFind(make);
            if (order == names.orders.cend() || h.qty <= order->qty)
                continue;
            table.addRow({s("手工超量"), order->code, QVariant(), stepText(make, step), joinSorted(h.staff), joinDays(h.days), h.qty});
        }
    }
    table.sortRows([](const ResultTable::Row &a, const ResultTable::Row &b) {
        if (const int c = collation::compare(a[1].toString(), b[1].toString()); c != 0)
            return c < 0;
        if (a[2].toLongLong() != b[2].toLongLong())
            return a[2].toLongLong() < b[2].toLongLong();
        return a[3].toString().left(4).trimmed().toInt() < b[3].toString().left(4).trimmed().toInt();
    });
    return table;
}

} // namespace analysis
