/*
 * Keeps a tamper-evident log of changes: each entry's hash covers its columns and the previous
 * entry's hash, and sysAuditHead holds the last id and hash plus the base where archiving cut the
 * chain. Callers build an Entry, often through rowEntry with payOf taken before and after a
 * change, and write it with append inside the same transaction, or defer it with a Batch. verify
 * and verifyArchive walk the chain with Chain. archiveMonth moves a finished month to a file and
 * logs the move as an entry naming the new base, and report filters entries and puts their details
 * into words.
 */
#include "data/audit/Audit.h"

#include "data/engine/DbError.h"
#include "data/export/CheckedSaveFile.h"
#include "data/schema/Schema.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlQuery>
#include <atomic>
#include <utility>
#include <cmath>

namespace audit {

namespace {

QString s(const char *text) { return QString::fromUtf8(text); }

// The front end written into each entry: a process-wide default, which a thread-local value
// overrides while it is set, as ImportScope does.
std::atomic<int> processFrontEnd{int(FrontEnd::Desk)};
thread_local std::optional<FrontEnd> threadFrontEnd;

const QString zeroHash = QString(64, QLatin1Char('0'));

// What the log calls the rows of each table a grid writes, and how it names one in words.
struct Followed
{
    const char *table;
    const char *object;
    const char *caption;
};
// Only the tables listed here get row entries: rowEntry returns nothing for any other table, and
// kinds and kindCaption derive "<object>.add", ".change" and ".delete" from each row of the list.
const Followed followed[] = {
    {"objDept", "dept", "部门"},          {"objStaff", "staff", "员工"},      {"objProcess", "process", "工序档案"},
    {"objColor", "color", "颜色"},        {"objSize", "size", "尺码"},        {"objMake", "order", "制单"},
    {"objMakeQty", "orderQty", "制单数量"}, {"objMakeOrder", "step", "工序工价"}, {"datBind", "bundle", "床次"},
    {"defItem", "item", "工资项目"},      {"datSalary", "salary", "工资"},    {"wStaffCode", "setting", "工号宽度"},
};

// Names match without regard to case, so "OBJSTAFF" finds the staff row.
const Followed *followedTable(const QString &table)
{
    for (const Followed &f : followed)
        if (table.compare(QLatin1String(f.table), Qt::CaseInsensitive) == 0)
            return &f;
    return nullptr;
}

// The other kinds, with what each is called.
const char *const otherKinds[][2] = {
    {"scan.delete", "删除扫描记录"}, {"hand.delete", "删除手工录入"}, {"user.add", "新增用户"},
    {"user.delete", "删除用户"},     {"right.change", "修改权限"},     {"password.change", "修改密码"},
    {"login", "登录"},               {"login.failed", "登录失败"},    {"backup", "备份"},
    {"restore", "恢复"},             {"init", "系统初始化"},          {"salary.generate", "生成工资"},
    {"log.archive", "归档操作记录"}, {"pin.set", "设置PIN码"},      {"pin.clear", "清除PIN码"},
    {"pin.unlock", "解锁PIN码"},     {"station.dept", "工位录入设定"}, {"items.copy", "复制上月工资项目"},
};

// Column lookup ignores case; a name not among the columns gives -1, which valueOf turns into an
// invalid value.
int column(const QStringList &columns, const char *name)
{
    for (int c = 0; c < columns.size(); ++c)
        if (columns[c].compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return c;
    return -1;
}

QVariant valueOf(const QStringList &columns, const QVariantList &row, const char *name)
{
    const int c = column(columns, name);
    return c < 0 ? QVariant() : row.value(c);
}

// An invalid or null id gives empty text without running a query; a missing row also gives empty
// text, because the null scalar converts to it.
QString lookup(const Db &db, const char *sql, const QVariant &id)
{
    if (!id.isValid() || id.isNull())
        return {};
    return db.scalar(QString::fromLatin1(sql), {id}).toString();
}

// Dates become ISO text and date-times become text to the second; every other value goes through
// QJsonValue's own conversion.
QJsonValue jsonValue(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return QJsonValue(QJsonValue::Null);
    if (v.typeId() == QMetaType::QDate)
        return v.toDate().toString(Qt::ISODate);
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return QJsonValue::fromVariant(v);
}

// Null, invalid and empty text count as one value, so going from null to "" is no change. Two
// values that both read as numbers compare as numbers, so "1.50" equals 1.5; otherwise dates
// compare as dates and the rest as text.
bool sameValue(const QVariant &a, const QVariant &b)
{
    const auto empty = [](const QVariant &v) { return !v.isValid() || v.isNull() || v.toString().isEmpty(); };
    if (empty(a) || empty(b))
        return empty(a) && empty(b);
    bool na = false, nb = false;
    const double da = a.toString().toDouble(&na), db = b.toString().toDouble(&nb);
    if (na && nb)
        return da == db;
    if (a.typeId() == QMetaType::QDate || b.typeId() == QMetaType::QDate)
        return a.toDate() == b.toDate();
    return a.toString() == b.toString();
}

// The target of a row in words, and its ids.
void describeRow(const Db &db, const Followed &f, const QStringList &columns, const QVariantList &row, Entry &e)
{
    // The makeId, bindId, staffId and period set here are what report filters on; tables not named
    // below fill only target.
    const QString table = QString::fromLatin1(f.table);
    const auto v = [&](const char *name) { return valueOf(columns, row, name); };
    const auto code = [&](const QVariant &makeId) {
        const QString c = lookup(db, "SELECT MakeCode FROM objMake WHERE MakeID=?", makeId);
        // An order whose code cannot be found shows as "#" and its id, for example "#42".
        return c.isEmpty() ? QStringLiteral("#%1").arg(makeId.toInt()) : c;
    };
    if (table == QLatin1String("objMake")) {
        e.makeId = v("MakeID").toInt();
        e.target = s("制单 %1").arg(v("MakeCode").toString());
    } else if (table == QLatin1String("objMakeQty")) {
        e.makeId = v("MakeID").toInt();
        e.target = s("制单 %1 %2 %3")
                       .arg(code(v("MakeID")), lookup(db, "SELECT ColorCode FROM objColor WHERE ColorID=?", v("ColorID")),
                            lookup(db, "SELECT sizeCode FROM objSize WHERE sizeID=?", v("SizeID")));
    } else if (table == QLatin1String("objMakeOrder")) {
        e.makeId = v("MakeID").toInt();
        e.target = s("制单 %1 第%2道工序").arg(code(v("MakeID"))).arg(v("PorderID").toInt());
    } else if (table == QLatin1String("datBind")) {
        e.makeId = v("makeID").toInt();
        e.bindId = v("bindID").toInt();
        e.target = s("制单 %1 第%2床 票号%3").arg(code(v("makeID"))).arg(v("BedNo").toInt()).arg(e.bindId);
    } else if (table == QLatin1String("objStaff")) {
        e.staffId = v("StaffID").toInt();
        e.target = s("员工 %1").arg(v("StaffCode").toString());
    } else if (table == QLatin1String("defItem")) {
        // The period is year*100+month, so the month sits in the last two digits and periods sort
        // in time order.
        e.period = v("year").toInt() * 100 + v("month").toInt();
        e.target = s("%1年%2月 工资项目 %3").arg(v("year").toInt()).arg(v("month").toInt()).arg(v("ItemCode").toString());
    } else if (table == QLatin1String("datSalary")) {
        e.period = v("year").toInt() * 100 + v("month").toInt();
        e.staffId = v("staffID").toInt();
        e.target = s("%1年%2月 员工 %3")
                       .arg(v("year").toInt())
                       .arg(v("month").toInt())
                       .arg(lookup(db, "SELECT StaffCode FROM objStaff WHERE StaffID=?", v("staffID")));
    } else {
        // The simple registers: their code column follows the identity.
        e.target = QString::fromUtf8(f.caption) + QLatin1Char(' ') + (columns.size() > 1 ? row.value(1).toString() : QString());
    }
}

// Builds the text that is hashed: the first 12 columns joined by the ASCII unit separator 0x1f.
// Columns 0 and 6 to 9 (auditID, makeID, bindID, staffID, period) are written as whole numbers, so
// an id read back as 5.0 still hashes as "5". A 13th column, the stored hash, is ignored, so the
// same text serves for writing and for checking.
QString hashText(const QVariantList &c)
{
    QStringList parts;
    for (int i = 0; i < 12; ++i) {
        const QVariant &v = c.value(i);
        const bool number = i == 0 || (i >= 6 && i <= 9);
        parts << (number ? QString::number(v.toLongLong()) : v.toString());
    }
    return parts.join(QChar(0x1f));
}

QString money(double v) { return QString::number(v, 'f', 2); }

// A value of an entry as a user reads it: numbers to at most 4 decimals (an amount kept as a binary float
// shows as the sheet shows it), nothing for no value.
QString shown(const QJsonValue &v)
{
    if (v.isNull() || v.isUndefined())
        return {};
    if (v.isDouble()) {
        // Keeps four decimals, then drops trailing zeros and a bare point: 12.5 gives "12.5000"
        // and then "12.5", while 3.0 gives "3".
        QString t = QString::number(v.toDouble(), 'f', 4);
        while (t.endsWith(QLatin1Char('0')))
            t.chop(1);
        if (t.endsWith(QLatin1Char('.')))
            t.chop(1);
        return t;
    }
    return v.toVariant().toString();
}

// The words of the other things an entry keeps.
QString keyCaption(const QString &key)
{
    static const QHash<QString, QString> captions{
        {QStringLiteral("rows"), s("行数")},        {QStringLiteral("file"), s("文件")},
        {QStringLiteral("entries"), s("条数")},     {QStringLiteral("firstID"), s("第一条")},
        {QStringLiteral("lastID"), s("最后一条")},  {QStringLiteral("lastHash"), s("最后一条的散列")},
        {QStringLiteral("deletedRows"), s("清除的行数")}, {QStringLiteral("bundles"), s("扎数")},
        {QStringLiteral("Qty"), s("件数")},         {QStringLiteral("dateD"), s("日期")},
        {QStringLiteral("mayRecord"), s("可在工位录入")}, {QStringLiteral("from"), s("复制自")},
        {QStringLiteral("replaced"), s("被替换的项目")}, {QStringLiteral("ItemCode"), s("代码")},
        {QStringLiteral("ItemName"), s("名称")},    {QStringLiteral("expression"), s("公式")},
        {QStringLiteral("printWidth"), s("打印宽度")}};
    // A key with no caption shows as the key itself.
    return captions.value(key, key);
}

// What an entry's detail says, in one line.
QString summary(const QString &detailText)
{
    // Detail text that is not a JSON object parses to an empty object and gives an empty summary.
    const QJsonObject d = QJsonDocument::fromJson(detailText.toUtf8()).object();
    QStringList out;
    for (const QJsonValue &f : d.value(QLatin1String("fields")).toArray()) {
        const QJsonObject o = f.toObject();
        // In a field change a null side shows as the word for empty, while a null cell in the rows
        // below shows as nothing.
        const auto text = [](const QJsonValue &v) { return v.isNull() ? QStringLiteral("空") : shown(v); };
        out << s("%1：%2 → %3").arg(o.value(QLatin1String("caption")).toString(), text(o.value(QLatin1String("before"))),
                                   text(o.value(QLatin1String("after"))));
    }
    // Deleted and added rows show each cell as caption=value, in the JSON object's key order.
    for (const char *key : {"deleted", "added"}) {
        const QJsonObject row = d.value(QLatin1String(key)).toObject();
        if (row.isEmpty())
            continue;
        QStringList cells;
        for (auto it = row.begin(); it != row.end(); ++it)
            cells << keyCaption(it.key()) + QLatin1Char('=') + shown(it.value());
        out << (qstrcmp(key, "deleted") == 0 ? s("删除的记录：") : s("新增：")) + cells.join(QStringLiteral(", "));
    }
    if (d.contains(QLatin1String("pay"))) {
        const QJsonObject pay = d.value(QLatin1String("pay")).toObject();
        out << s("计件工资 %1 → %2").arg(money(pay.value(QLatin1String("before")).toDouble()),
                                          money(pay.value(QLatin1String("after")).toDouble()));
    }
    // What else an entry keeps (a month's rows generated, an archive's file, the rows an initialisation
    // emptied), as it is.
    static const QStringList told{QStringLiteral("fields"), QStringLiteral("deleted"), QStringLiteral("added"), QStringLiteral("pay")};
    for (auto it = d.begin(); it != d.end(); ++it) {
        if (told.contains(it.key()))
            continue;
        const auto cellsOf = [](const QJsonObject &o) {
            QStringList cells;
            for (auto c = o.begin(); c != o.end(); ++c)
                cells << keyCaption(c.key()) + QLatin1Char('=') + shown(c.value());
            return cells.join(QStringLiteral(", "));
        };
        if (it.value().isObject()) {
            out << keyCaption(it.key()) + QStringLiteral("：") + cellsOf(it.value().toObject());
        } else if (it.value().isArray()) {
            QStringList rows;
            for (const QJsonValue &r : it.value().toArray())
                rows << (r.isObject() ? cellsOf(r.toObject()) : shown(r));
            out << keyCaption(it.key()) + QStringLiteral("：") + rows.join(QStringLiteral(" / "));
        } else {
            out << keyCaption(it.key()) + QStringLiteral("：") + shown(it.value());
        }
    }
    return out.join(QStringLiteral("；"));
}

// The pay an entry moved: in all, or one worker's, or one worker's in one month (nothing when it moved his pay
// in other months only). An entry written before pay was kept by month tells the worker's whole part.
std::optional<double> payDelta(const QString &detailText, int staffId, int period)
{
    // With no "pay" object the entry moved no pay, so the result is 0. Without a worker, the
    // entry's total counts. For a worker, an entry without "months", or a query without a period,
    // uses that worker's total. With a period, only that month's before-to-after difference
    // counts, and the result is nullopt when the worker's months do not include it. A worker
    // absent from the list gives 0. A month row with before 100 and after 130 gives 30.
    const QJsonObject pay = QJsonDocument::fromJson(detailText.toUtf8()).object().value(QLatin1String("pay")).toObject();
    if (pay.isEmpty())
        return 0.0;
    const auto delta = [](const QJsonObject &o) { return o.value(QLatin1String("after")).toDouble() - o.value(QLatin1String("before")).toDouble(); };
    if (staffId <= 0)
        return delta(pay);
    for (const QJsonValue &w : pay.value(QLatin1String("workers")).toArray()) {
        const QJsonObject o = w.toObject();
        if (o.value(QLatin1String("staffID")).toInt() != staffId)
            continue;
        if (period <= 0 || !o.contains(QLatin1String("months")))
            return delta(o);
        for (const QJsonValue &m : o.value(QLatin1String("months")).toArray())
            if (m.toObject().value(QLatin1String("period")).toInt() == period)
                return delta(m.toObject());
        return std::nullopt;
    }
    return 0.0;
}

// The workers an entry is found by: the one it is about and each whose pay it moved, as its detail says (the
// server's writer works them out the same way).
QList<int> entryWorkers(int staffId, const QString &detail)
{
    // Zero and negative ids are dropped and the rest sorted without duplicates, so staff 7 with
    // pay workers 3, 7 and 0 gives 3, 7; Chain compares this list with the sorted sysAuditWorker
    // rows.
    QList<int> out;
    if (staffId > 0)
        out << staffId;
    const QJsonObject pay = QJsonDocument::fromJson(detail.toUtf8()).object().value(QLatin1String("pay")).toObject();
    for (const QJsonValue &w : pay.value(QLatin1String("workers")).toArray())
        out << w.toObject().value(QLatin1String("staffID")).toInt();
    out.removeIf([](int w) { return w <= 0; });
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

} // namespace

void setFrontEnd(FrontEnd frontEnd) { processFrontEnd = int(frontEnd); }

// A thread inside an ImportScope reports Import; any other thread reports the process setting.
FrontEnd frontEnd() { return threadFrontEnd ? *threadFrontEnd : FrontEnd(processFrontEnd.load()); }

QString frontEndCode(FrontEnd frontEnd)
{
    switch (frontEnd) {
    case FrontEnd::Desk:
        return QStringLiteral("desk");
    case FrontEnd::Station:
        return QStringLiteral("station");
    case FrontEnd::Cli:
        return QStringLiteral("cli");
    case FrontEnd::Import:
        return QStringLiteral("import");
    }
    // Reached only for a value outside the four listed cases.
    return {};
}

QString frontEndCaption(const QString &code)
{
    if (code == QLatin1String("desk"))
        return s("桌面");
    if (code == QLatin1String("station"))
        return s("工位");
    if (code == QLatin1String("cli"))
        return s("命令行");
    if (code == QLatin1String("import"))
        return s("导入");
    // Unknown codes show as they are stored.
    return code;
}

// Saves the thread's previous override and restores it on destruction, so nested scopes unwind to
// the outer one.
ImportScope::ImportScope() : m_before(threadFrontEnd) { threadFrontEnd = FrontEnd::Import; }
ImportScope::~ImportScope() { threadFrontEnd = m_before; }

// The database forms the time, in local time to the second, as text that sorts in time order and
// compares with the ISO dates that archiveMonth and report bind.
QString nowSql(const Db &db)
{
    return db.dialect().engine() == Dialect::Engine::Postgres
               ? QStringLiteral("to_char(LOCALTIMESTAMP(0), 'YYYY-MM-DD HH24:MI:SS')")
               : QStringLiteral("strftime('%Y-%m-%d %H:%M:%S', 'now', 'localtime')");
}

QString entryHash(const QVariantList &columns)
{
    return QString::fromLatin1(QCryptographicHash::hash(hashText(columns).toUtf8(), QCryptographicHash::Sha256).toHex());
}

namespace {
thread_local Batch *currentBatch = nullptr;
} // namespace

// Batches nest per thread: each new batch becomes current and remembers the one it replaced.
Batch::Batch() : m_outer(currentBatch) { currentBatch = this; }
Batch::~Batch()
{
    // A batch pops itself only while it is still current, so one already flushed does not undo the
    // batch that replaced it.
    if (currentBatch == this)
        currentBatch = m_outer;
}

void Batch::flush(const Db &db)
{
    // The batch ends here: what is appended after the flush is written at once.
    if (currentBatch == this)
        currentBatch = m_outer;
    // The waiting list is taken out first, and the entries are then appended in the order they
    // were queued; they land in the outer batch if one is now current.
    const QList<QPair<QString, Entry>> waiting = std::exchange(m_waiting, {});
    for (const auto &w : waiting)
        append(db, w.first, w.second);
}

qint64 append(const Db &db, const QString &user, const Entry &entry)
{
    // An entry is only accepted inside a transaction, whether it is batched or written at once.
    if (!db.inTransaction())
        throw DbError(s("操作记录只能在它所记的改动的事务中写入。"));
    if (currentBatch) {
        currentBatch->m_waiting.append({user, entry});
        // A batched entry returns 0 in place of an id, which it does not have yet.
        return 0;
    }
    // Empty text, never null: the columns take no null, and the hash reads an empty field as the server does.
    const auto text = [](const QString &t) { return t.isNull() ? QStringLiteral("") : t; };
    // An empty detail object is stored as empty text, not as "{}".
    const QString detail = text(entry.detail.isEmpty() ? QString() : QString::fromUtf8(QJsonDocument(entry.detail).toJson(QJsonDocument::Compact)));
    const QString via = frontEndCode(frontEnd());
    // A user name wider than the column is cut rather than losing the change it records.
    const QString who = text(user.left(60));
    const QString target = text(entry.target.left(100));
    if (db.dialect().engine() == Dialect::Engine::Postgres) {
        // The server names the session's login itself and works the workers out from the entry.
        return db
            .scalar(QStringLiteral("SELECT qv_audit_append(CAST(? AS text), CAST(? AS text), CAST(? AS text), "
                                   "CAST(? AS integer), CAST(? AS integer), CAST(? AS integer), CAST(? AS integer), CAST(? AS text))"),
                    {via, entry.kind, target, entry.makeId, entry.bindId, entry.staffId, entry.period, detail})
            .toLongLong();
    }
    // The embedded file has one writer at a time (its write transactions begin IMMEDIATE): the head read
    // here stays the head until this transaction ends.
    const QVariantList head = db.firstRow(QStringLiteral("SELECT lastID, lastHash FROM sysAuditHead"), 2);
    if (head.isEmpty())
        throw DbError(s("操作记录的起点（sysAuditHead）不见了，数据库已损坏，没有做任何改动。"));
    // The new id is one past the head's lastID. The hash covers the 12 columns, with the head's
    // lastHash as prevHash, and the head then moves to this id and hash. With head 41 and hash H,
    // the entry is 42 with prevHash H.
    const qint64 id = head.value(0).toLongLong() + 1;
    const QString at = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QVariantList columns{id, at, who, via, entry.kind, target, entry.makeId, entry.bindId, entry.staffId, entry.period,
                         detail, head.value(1).toString()};
    const QString hash = entryHash(columns);
    columns << hash;
    db.run(QStringLiteral("INSERT INTO sysAudit (auditID, loggedAt, userName, via, kind, target, makeID, bindID, staffID, period, "
                          "detail, prevHash, hash) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
           columns);
    // The workers it is found by, from the entry itself as the server's writer works them out.
    for (int w : entryWorkers(entry.staffId, detail))
        db.run(QStringLiteral("INSERT INTO sysAuditWorker (auditID, staffID) VALUES (?, ?)"), {id, w});
    db.run(QStringLiteral("UPDATE sysAuditHead SET lastID = ?, lastHash = ?"), {id, hash});
    return id;
}

qint64 appendAlone(const Db &db, const QString &user, const Entry &entry)
{
    Transaction tx(db);
    // Wraps append in a transaction of its own, for entries that record no other change.
    const qint64 id = append(db, user, entry);
    tx.commit();
    return id;
}

std::optional<PayByWorker> payOf(const Db &db, const QString &table, const QStringList &columns, const QVariantList &row)
{
    QString sql;
    QVariantList binds;
    // Only objMakeOrder and datBind have their pay collected here; any other table gives nullopt,
    // which keeps rowEntry from adding pay.
    if (table.compare(QLatin1String("objMakeOrder"), Qt::CaseInsensitive) == 0) {
        const QVariant make = valueOf(columns, row, "MakeID"), step = valueOf(columns, row, "PorderID");
        // A step's pay sums both the scanned and the hand-entered work for that order and step; a
        // bundle's pay sums its scans.
        sql = QStringLiteral("SELECT staffID, dateD, sum(money) FROM (SELECT staffID, dateD, money FROM datScan WHERE makeID=? "
                             "AND PorderID=? UNION ALL SELECT staffID, dateD, money FROM datHand WHERE MakeID=? AND PorderID=?) w "
                             "GROUP BY staffID, dateD");
        binds = {make, step, make, step};
    } else if (table.compare(QLatin1String("datBind"), Qt::CaseInsensitive) == 0) {
        sql = QStringLiteral("SELECT staffID, dateD, sum(money) FROM datScan WHERE bindID=? GROUP BY staffID, dateD");
        binds = {valueOf(columns, row, "bindID")};
    } else {
        return std::nullopt;
    }
    PayByWorker pay;
    QSqlQuery q = db.exec(sql, binds);
    while (q.next()) {
        const QDate day = q.value(1).toDate();
        // Money is read through text so that a decimal or a float column gives the same double;
        // each worker's pay is bucketed by the year*100+month of the day.
        pay[q.value(0).toInt()][day.year() * 100 + day.month()] += q.value(2).toString().toDouble();
    }
    return pay;
}

// Each column becomes one key of the object, with jsonValue turning nulls into JSON null.
QJsonObject rowObject(const QStringList &columns, const QVariantList &row)
{
    QJsonObject o;
    for (int c = 0; c < columns.size(); ++c)
        o.insert(columns[c], jsonValue(row.value(c)));
    return o;
}

void addPayMoved(Entry &entry, const PayByWorker &before, const PayByWorker &after)
{
    double totalBefore = 0, totalAfter = 0;
    QJsonArray workers;
    // The workers of both sides are merged and sorted, so the entry lists them in id order.
    QList<int> ids = before.keys();
    for (int id : after.keys())
        if (!ids.contains(id))
            ids << id;
    std::sort(ids.begin(), ids.end());
    const auto sum = [](const QMap<int, double> &months) {
        double total = 0;
        for (double v : months)
            total += v;
        return total;
    };
    for (int id : ids) {
        const QMap<int, double> monthsBefore = before.value(id), monthsAfter = after.value(id);
        const double b = sum(monthsBefore), a = sum(monthsAfter);
        totalBefore += b;
        totalAfter += a;
        // Each month whose pay moved, so that a month's history tells that month's part.
        QJsonArray months;
        QList<int> periods = monthsBefore.keys();
        for (int p : monthsAfter.keys())
            if (!periods.contains(p))
                periods << p;
        std::sort(periods.begin(), periods.end());
        for (int p : periods) {
            const double mb = monthsBefore.value(p), ma = monthsAfter.value(p);
            // A month counts as moved when its pay changed by at least 0.00005. A worker whose
            // months all stayed within that is left out, and when nobody is left the entry gets no
            // "pay" at all.
            if (std::abs(ma - mb) >= 0.00005)
                months.append(QJsonObject{{QStringLiteral("period"), p}, {QStringLiteral("before"), mb}, {QStringLiteral("after"), ma}});
        }
        if (months.isEmpty())
            continue;
        workers.append(QJsonObject{{QStringLiteral("staffID"), id}, {QStringLiteral("before"), b}, {QStringLiteral("after"), a},
                                   {QStringLiteral("months"), months}});
        entry.workers << id;
    }
    if (workers.isEmpty())
        return;
    entry.detail.insert(QStringLiteral("pay"), QJsonObject{{QStringLiteral("before"), totalBefore},
                                                           {QStringLiteral("after"), totalAfter},
                                                           {QStringLiteral("workers"), workers}});
}

std::optional<Entry> rowEntry(const Db &db, const QString &table, const QStringList &columns, const QVariantList &before,
                              const QVariantList &after, const std::optional<PayByWorker> &payBefore,
                              const std::optional<PayByWorker> &payAfter)
{
    const Followed *f = followedTable(table);
    // Returns nothing for a table that is not followed and for two empty rows; a change whose
    // every column compares equal under sameValue also gives nothing, below.
    if (!f || (before.isEmpty() && after.isEmpty()))
        return std::nullopt;
    Entry e;
    const TableDef *def = schema::findTable(table);
    // An empty before row means an insert and an empty after row a delete, and the whole row is
    // kept as JSON. A change keeps only the columns that differ, each with the schema's caption
    // when it has one.
    if (before.isEmpty()) {
        e.kind = QString::fromLatin1(f->object) + QStringLiteral(".add");
        e.detail.insert(QStringLiteral("added"), rowObject(columns, after));
    } else if (after.isEmpty()) {
        e.kind = QString::fromLatin1(f->object) + QStringLiteral(".delete");
        e.detail.insert(QStringLiteral("deleted"), rowObject(columns, before));
    } else {
        e.kind = QString::fromLatin1(f->object) + QStringLiteral(".change");
        QJsonArray fields;
        for (int c = 0; c < columns.size(); ++c) {
            if (sameValue(before.value(c), after.value(c)))
                continue;
            const ColumnDef *cd = def ? schema::findColumn(*def, columns[c]) : nullptr;
            fields.append(QJsonObject{{QStringLiteral("name"), columns[c]},
                                      {QStringLiteral("caption"), cd && cd->caption ? QString::fromUtf8(cd->caption) : columns[c]},
                                      {QStringLiteral("before"), jsonValue(before.value(c))},
                                      {QStringLiteral("after"), jsonValue(after.value(c))}});
        }
        if (fields.isEmpty())
            return std::nullopt;
        e.detail.insert(QStringLiteral("fields"), fields);
    }
    // The target and ids come from the row as it is after the change, or as it was for a delete.
    describeRow(db, *f, columns, after.isEmpty() ? before : after, e);
    // Pay is added only when the caller took both snapshots.
    if (payBefore && payAfter)
        addPayMoved(e, *payBefore, *payAfter);
    return e;
}

QString Verdict::text() const
{
    // Only the first 16 characters of the last hash are shown.
    if (whole)
        return entries == 0 ? s("操作记录完整：没有记录。")
                            : s("操作记录完整：共%1条（第%2至%3条），每条都与它的散列和前一条相符。最后一条的散列：%4（记下它，"
                                "日后可以核对最后的记录没有被删去）。")
                                  .arg(entries)
                                  .arg(firstId)
                                  .arg(lastId)
                                  .arg(lastHash.left(16));
    return s("操作记录不完整：在第%1条处断开，%2").arg(brokenAt).arg(reason);
}

namespace {
// The 13 columns of an entry, in the order that the hash, the chain walk and the archive file all
// use by index: 0 is auditID, 8 staffID, 10 detail, 11 prevHash and 12 hash.
const char *const entryColumns[] = {"auditID", "loggedAt", "userName", "via", "kind", "target", "makeID",
                                    "bindID", "staffID", "period", "detail", "prevHash", "hash"};

QString columnList(const char *prefix = "")
{
    QStringList names;
    for (const char *c : entryColumns)
        names << QLatin1String(prefix) + QLatin1String(c);
    return names.join(QStringLiteral(", "));
}

QList<int> workersOf(const QVariantList &c) { return entryWorkers(c.value(8).toInt(), c.value(10).toString()); }

// A chain walked entry by entry from the entry `baseId` with hash `baseHash`: each entry must follow the one
// before, name its hash and match its own, and be found by exactly the workers it names.
class Chain
{
public:
    // The walk expects entry baseId+1 first, with baseHash as its prevHash; a base of 0 expects
    // entry 1 first.
    Chain(Verdict &v, qint64 baseId, QString baseHash) : m_v(v), m_expected(baseId + 1), m_prev(baseHash), m_baseId(baseId), m_baseHash(std::move(baseHash)) {}

    // False once the chain is broken (the verdict says where).
    bool add(const QVariantList &c, QList<int> workers)
    {
        const qint64 id = c.value(0).toLongLong();
        if (m_v.entries == 0)
            m_v.firstId = id;
        // A gap reports the first missing id. Expecting 11 and finding 13 breaks at 11, with 11 to
        // 12 missing. Finding 9 instead means a repeated or out-of-order id, and the chain breaks
        // at 9.
        if (id != m_expected)
            return broken(id > m_expected ? m_expected : id,
                          id > m_expected ? s("第%1条到第%2条不见了（被删除）。").arg(m_expected).arg(id - 1)
                                          : s("这一条的编号重复或顺序不对（已归档移出的一条还在表里，或被重复写入）。"));
        // The stored prevHash must equal the hash computed for the entry before, or baseHash for
        // the first entry.
        if (c.value(11).toString() != m_prev)
            return broken(id, s("它所记的前一条的散列与前一条不符（前一条被改动、删除或替换过）。"));
        const QString hash = entryHash(c);
        if (c.value(12).toString() != hash)
            return broken(id, s("它的内容与它的散列不符（这一条被改动过）。"));
        std::sort(workers.begin(), workers.end());
        if (workers != workersOf(c))
            return broken(id, s("按员工查找它的索引（sysAuditWorker）与它的内容不符（被改动过）。"));
        // An archiving entry whose lastID and lastHash equal this walk's base marks that base as
        // legitimate; verify refuses a moved base that no such entry names.
        if (c.value(4).toString() == QLatin1String("log.archive")) {
            const QJsonObject d = QJsonDocument::fromJson(c.value(10).toString().toUtf8()).object();
            m_baseNamed = m_baseNamed || (qint64(d.value(QLatin1String("lastID")).toDouble()) == m_baseId &&
                                          d.value(QLatin1String("lastHash")).toString() == m_baseHash);
        }
        // Only an entry that passed every check advances the walk, so the verdict's lastId and
        // lastHash are those of the last good entry.
        m_prev = hash;
        ++m_v.entries;
        m_v.lastId = id;
        m_v.lastHash = hash;
        ++m_expected;
        return true;
    }
    // Records the first break in the verdict and returns false, so callers stop the walk.
    bool broken(qint64 at, const QString &reason)
    {
        m_v.whole = false;
        m_v.brokenAt = at;
        m_v.reason = reason;
        return false;
    }
    qint64 expected() const { return m_expected; }
    const QString &prev() const { return m_prev; }
    // Whether an archiving's entry walked names the start the chain was walked from.
    bool baseNamed() const { return m_baseNamed; }

private:
    Verdict &m_v;
    qint64 m_expected;
    QString m_prev;
    qint64 m_baseId;
    QString m_baseHash;
    bool m_baseNamed = false;
};

// Splits the comma-joined worker ids from string_agg or group_concat; empty or null text gives an
// empty list.
QList<int> idList(const QString &text)
{
    QList<int> out;
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
        out << part.trimmed().toInt();
    return out;
}
} // namespace

Verdict verify(const Db &db)
{
    Verdict v;
    // One statement reads the head, every entry and the workers each is found by: one snapshot, whatever
    // commits while it runs.
    const QString workers = db.dialect().engine() == Dialect::Engine::Postgres
                                ? QStringLiteral("(SELECT string_agg(CAST(w.staffID AS text), ',') FROM sysAuditWorker w WHERE w.auditID = a.auditID)")
                                : QStringLiteral("(SELECT group_concat(w.staffID) FROM sysAuditWorker w WHERE w.auditID = a.auditID)");
    // The head is joined to every entry with ON 1 = 1. Each row repeats the head in columns 0 to
    // 3, the entry fills 4 to 16 and its workers fill 17. With no entries, the left join still
    // gives one row whose entry columns are null.
    QSqlQuery q = db.execMany(QStringLiteral("SELECT h.lastID, h.lastHash, h.baseID, h.baseHash, %1, %2 "
                                             "FROM sysAuditHead h LEFT JOIN sysAudit a ON 1 = 1 ORDER BY a.auditID")
                                  .arg(columnList("a."), workers));
    std::optional<Chain> chain;
    qint64 lastId = 0, baseId = 0;
    QString lastHash, baseHash;
    while (q.next()) {
        if (!chain) {
            lastId = q.value(0).toLongLong();
            lastHash = q.value(1).toString();
            baseId = q.value(2).toLongLong();
            baseHash = q.value(3).toString();
            chain.emplace(v, baseId, baseHash);
        } else if (q.value(0).toLongLong() != lastId || q.value(2).toLongLong() != baseId) {
            v.whole = false;
            v.reason = s("操作记录的起点（sysAuditHead）不止一行（被改动过）。");
            return v;
        }
        if (q.isNull(4))
            continue; // no entries
        QVariantList c;
        for (int i = 0; i < 13; ++i)
            c << q.value(4 + i);
        if (!chain->add(c, idList(q.value(17).toString())))
            return v;
    }
    // No row at all means the head table is empty.
    if (!chain) {
        v.whole = false;
        v.reason = s("操作记录的起点（sysAuditHead）不见了。");
        return v;
    }
    // Entries go out of the log only by an archiving, whose own entry names where it cut (the administrator's
    // alone): a start no such entry names means the first entries were deleted and the start moved to hide it.
    if (baseId > 0 && !chain->baseNamed()) {
        chain->broken(baseId + 1, s("记录的起点（第%1条之后）不是最近一次归档留下的（归档记录中没有它）：前面的记录被删除过，"
                                    "或起点被改动过。").arg(baseId));
        return v;
    }
    // walked is the last id the walk reached. If the head's lastID is beyond it, entries after the
    // last one present were deleted; if lastID is below it or the hash differs, the head itself
    // was changed. A walk ending at 50 with a head lastID of 53 breaks at 51, with 51 to 53
    // missing.
    const qint64 walked = chain->expected() - 1;
    if (lastId != walked || lastHash != chain->prev()) {
        if (lastId > walked)
            chain->broken(chain->expected(), s("最后的第%1条到第%2条不见了（被删除）。").arg(chain->expected()).arg(lastId));
        else
            chain->broken(walked, s("记录的终点与最后一条不符（终点被改动过）。"));
    }
    return v;
}

namespace {
// Walks a chain of entries (each its 13 columns, then the workers it is found by) from the entry `baseId`
// with hash `baseHash`.
void walk(Verdict &v, qint64 baseId, const QString &baseHash, const QList<QPair<QVariantList, QList<int>>> &entries)
{
    Chain chain(v, baseId, baseHash);
    for (const auto &[c, workers] : entries)
        if (!chain.add(c, workers))
            return;
}
} // namespace

qint64 archiveMonth(const Db &db, const QString &user, int year, int month, const QString &file)
{
    // An invalid year or month, such as month 13, is refused.
    const QDate first(year, month, 1);
    if (!first.isValid())
        throw DbError(s("没有%1年%2月。").arg(year).arg(month));
    // The running month's log still grows: a month goes once it has ended, by the clock that dates the entries.
    const QDate today = QDate::fromString(db.scalar(QStringLiteral("SELECT ") + nowSql(db)).toString().left(10), Qt::ISODate);
    if (first.addMonths(1) > (today.isValid() ? today : QDate::currentDate()))
        throw DbError(s("%1年%2月还没有结束，它的操作记录还在增加，不能归档：只能归档已经结束的月份。").arg(year).arg(month));
    const QString from = first.toString(Qt::ISODate), to = first.addMonths(1).toString(Qt::ISODate);
    // An archive is never written over: the entries an earlier archiving took out of the database are only
    // in that file.
    if (QFileInfo::exists(file))
        throw DbError(s("归档文件“%1”已经存在，没有归档：请另选一个文件名。").arg(QDir::toNativeSeparators(file)));
    // The checks, the file, the deletes and the archiving entry all run in this one transaction,
    // and the file is committed before the deletes.
    Transaction tx(db);
    const QVariantList head = db.firstRow(QStringLiteral("SELECT lastID, lastHash, baseID, baseHash FROM sysAuditHead"), 4);
    if (head.isEmpty())
        throw DbError(s("操作记录的起点（sysAuditHead）不见了，没有归档。"));
    // Months are archived in order: any entry logged before this month's first day means an
    // earlier month is still in the log.
    if (db.scalar(QStringLiteral("SELECT count(*) FROM sysAudit WHERE loggedAt < ?"), {from}).toLongLong() > 0)
        throw DbError(s("%1年%2月以前的操作记录还没有归档：请从最早的月份起逐月归档。").arg(year).arg(month));
    // The month's entries with their workers, and the chain checked before any of it goes: a broken log is not
    // archived. Up to the month's last entry: numbers follow the commits, times the transactions' start, so an
    // entry of the month's last moments may follow one of the next month's first.
    QList<QPair<QVariantList, QList<int>>> entries;
    const QString workers = db.dialect().engine() == Dialect::Engine::Postgres
                                ? QStringLiteral("(SELECT string_agg(CAST(w.staffID AS text), ',') FROM sysAuditWorker w WHERE w.auditID = a.auditID)")
                                : QStringLiteral("(SELECT group_concat(w.staffID) FROM sysAuditWorker w WHERE w.auditID = a.auditID)");
    // If no entry was logged before the month's end, max is null, no row matches, and the
    // archiving is refused as having no entries.
    QSqlQuery q = db.execMany(QStringLiteral("SELECT %1, %2 FROM sysAudit a WHERE a.auditID <= (SELECT max(auditID) FROM sysAudit "
                                             "WHERE loggedAt < ?) ORDER BY a.auditID")
                                  .arg(columnList("a."), workers),
                              {to});
    while (q.next()) {
        QVariantList c;
        for (int i = 0; i < 13; ++i)
            c << q.value(i);
        QList<int> ids = idList(q.value(13).toString());
        std::sort(ids.begin(), ids.end());
        entries.append({c, ids});
    }
    if (entries.isEmpty())
        throw DbError(s("%1年%2月没有操作记录可归档。").arg(year).arg(month));
    Verdict v;
    // The month's entries are walked from the head's current base, so the first must be entry
    // baseID+1.
    walk(v, head.value(2).toLongLong(), head.value(3).toString(), entries);
    if (!v.whole)
        throw DbError(s("操作记录在第%1条处断开（%2），没有归档。").arg(v.brokenAt).arg(v.reason));

    CheckedSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        throw DbError(s("归档文件“%1”无法写入：%2").arg(file, out.errorString()));
    const auto line = [&](const QJsonObject &o) { out.write(QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n'); };
    // The file is JSON lines: a header with format 2, the month and the base; one line per entry
    // with its 13 columns and its workers; and an end line with the count, last id and last hash
    // that verifyArchive checks.
    line({{QStringLiteral("qorvelAuditArchive"), 2}, {QStringLiteral("year"), year}, {QStringLiteral("month"), month},
          {QStringLiteral("baseID"), head.value(2).toLongLong()}, {QStringLiteral("baseHash"), head.value(3).toString()}});
    for (const auto &[c, ids] : entries) {
        QJsonObject o;
        for (int i = 0; i < 13; ++i)
            o.insert(QLatin1String(entryColumns[i]), QJsonValue::fromVariant(i == 0 || (i >= 6 && i <= 9) ? QVariant(c.value(i).toLongLong())
                                                                                                      : QVariant(c.value(i).toString())));
        QJsonArray list;
        for (int w : ids)
            list.append(w);
        o.insert(QStringLiteral("workers"), list);
        line(o);
    }
    const QVariantList &last = entries.constLast().first;
    line({{QStringLiteral("end"), true}, {QStringLiteral("entries"), qint64(entries.size())},
          {QStringLiteral("lastID"), last.value(0).toLongLong()}, {QStringLiteral("lastHash"), last.value(12).toString()}});
    if (!out.commit())
        throw DbError(s("归档文件“%1”没有写成：%2。操作记录没有改动。").arg(file, out.errorString()));

    // Worker rows are deleted before their entries; the base then moves to the last archived
    // entry, so verify starts its walk there.
    db.run(QStringLiteral("DELETE FROM sysAuditWorker WHERE auditID <= ?"), {last.value(0)});
    db.run(QStringLiteral("DELETE FROM sysAudit WHERE auditID <= ?"), {last.value(0)});
    db.run(QStringLiteral("UPDATE sysAuditHead SET baseID = ?, baseHash = ?"), {last.value(0), last.value(12)});
    Entry e{QStringLiteral("log.archive"), s("%1年%2月的操作记录").arg(year).arg(month)};
    e.detail.insert(QStringLiteral("file"), file);
    e.detail.insert(QStringLiteral("entries"), qint64(entries.size()));
    e.detail.insert(QStringLiteral("firstID"), entries.constFirst().first.value(0).toLongLong());
    e.detail.insert(QStringLiteral("lastID"), last.value(0).toLongLong());
    e.detail.insert(QStringLiteral("lastHash"), last.value(12).toString());
    // The archiving entry is appended after the base has moved; its lastID and lastHash equal the
    // new base, which is what Chain::baseNamed looks for. Its own id follows the head's lastID,
    // which archiving leaves unchanged.
    append(db, user, e);
    tx.commit();
    return entries.size();
}

Verdict verifyArchive(const QString &file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        throw DbError(s("归档文件“%1”无法读取：%2").arg(file, in.errorString()));
    // The header is read from the first line alone, and a format other than 1 or 2 is refused
    // outright.
    const QJsonObject header = QJsonDocument::fromJson(in.readLine()).object();
    const int format = header.value(QLatin1String("qorvelAuditArchive")).toInt();
    if (format != 1 && format != 2)
        throw DbError(s("“%1”不是本系统的操作记录归档文件。").arg(file));
    QList<QPair<QVariantList, QList<int>>> entries;
    QJsonObject end;
    int line = 1, badLine = 0;
    while (!in.atEnd()) {
        const QByteArray text = in.readLine().trimmed();
        ++line;
        if (text.isEmpty())
            continue;
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(text, &error);
        if (error.error != QJsonParseError::NoError || !document.isObject()) {
            badLine = line; // a line cut short (or not of this program)
            break;
        }
        const QJsonObject o = document.object();
        // A valid line after the end line replaces end with an object that lacks the counts, so
        // the end check below fails for a format 2 file.
        if (!end.isEmpty()) {
            end = QJsonObject{{QStringLiteral("after"), true}}; // lines after the end line
            break;
        }
        if (o.value(QLatin1String("end")).toBool()) {
            end = o;
            continue;
        }
        QVariantList c;
        for (int i = 0; i < 13; ++i) {
            const QJsonValue v = o.value(QLatin1String(entryColumns[i]));
            c << (i == 0 || (i >= 6 && i <= 9) ? QVariant(qint64(v.toDouble())) : QVariant(v.toString()));
        }
        QList<int> ids;
        for (const QJsonValue &w : o.value(QLatin1String("workers")).toArray())
            ids << w.toInt();
        std::sort(ids.begin(), ids.end());
        entries.append({c, ids});
    }
    Verdict v;
    // The file's chain is walked from the base recorded in its header, which ties it to the last
    // entry of the previous archive.
    walk(v, qint64(header.value(QLatin1String("baseID")).toDouble()), header.value(QLatin1String("baseHash")).toString(), entries);
    if (v.whole && badLine > 0) {
        v.whole = false;
        // A broken line that follows whole entries breaks the chain at the entry after the last
        // one walked.
        v.brokenAt = v.lastId + 1;
        v.reason = s("文件第%1行不是一条完整的记录：文件在第%2条之后被截断或改动过。").arg(badLine).arg(v.lastId);
        return v;
    }
    // A file of the first format has no end line: one cut after a whole line cannot be told from a whole one.
    if (v.whole && format >= 2
        && (qint64(end.value(QLatin1String("entries")).toDouble()) != v.entries
            || qint64(end.value(QLatin1String("lastID")).toDouble()) != v.lastId
            || end.value(QLatin1String("lastHash")).toString() != v.lastHash)) {
        v.whole = false;
        v.brokenAt = v.lastId + 1;
        v.reason = s("文件的结尾与最后一条不符：文件在第%1条之后被截断或改动过。").arg(v.lastId);
    }
    return v;
}

// Each followed object yields three kinds, followed by the fixed kinds; report checks a kind
// filter against this list.
QList<QPair<QString, QString>> kinds()
{
    QList<QPair<QString, QString>> out;
    for (const Followed &f : followed)
        for (const char *what : {"add", "change", "delete"})
            out.append({QString::fromLatin1(f.object) + QLatin1Char('.') + QLatin1String(what), kindCaption(QString::fromLatin1(f.object) + QLatin1Char('.') + QLatin1String(what))});
    for (const auto &k : otherKinds)
        out.append({QString::fromLatin1(k[0]), QString::fromUtf8(k[1])});
    return out;
}

QString kindCaption(const QString &kind)
{
    for (const auto &k : otherKinds)
        if (kind == QLatin1String(k[0]))
            return QString::fromUtf8(k[1]);
    // A kind not in the fixed list is split at its first point. "add" and "delete" get their own
    // verbs, and any other action reads as a change, so "staff.change" shows as the change verb
    // plus the staff caption.
    const QString object = kind.section(QLatin1Char('.'), 0, 0), what = kind.section(QLatin1Char('.'), 1);
    for (const Followed &f : followed)
        if (object == QLatin1String(f.object)) {
            const char *verb = what == QLatin1String("add") ? "新增" : what == QLatin1String("delete") ? "删除" : "修改";
            return s(verb) + QString::fromUtf8(f.caption);
        }
    return kind;
}

ResultTable report(const Db &db, const Filter &filter)
{
    QStringList conds;
    QVariantList binds;
    if (filter.from.isValid()) {
        conds << QStringLiteral("a.loggedAt >= ?");
        binds << filter.from.toString(Qt::ISODate);
    }
    if (filter.to.isValid()) {
        conds << QStringLiteral("a.loggedAt < ?");
        // The end date is inclusive: the day after is bound and compared with less-than, so
        // entries logged on the last day up to 23:59:59 are included.
        binds << filter.to.addDays(1).toString(Qt::ISODate);
    }
    if (!filter.user.isEmpty()) {
        conds << QStringLiteral("a.userName = ?");
        binds << filter.user;
    }
    if (!filter.kind.isEmpty()) {
        bool known = false;
        // A kind filter is accepted when it is a whole kind or the object part of one: "staff"
        // matches "staff.add", "staff.change" and "staff.delete".
        for (const auto &k : kinds())
            known = known || k.first == filter.kind || k.first.startsWith(filter.kind + QLatin1Char('.'));
        if (!known)
            throw DbError(s("没有“%1”这类操作。").arg(filter.kind));
        conds << QStringLiteral("(a.kind = ? OR substr(a.kind, 1, ?) = ?)");
        // The substr compares the first length+1 characters with the kind plus a point: "staff" (5
        // characters) tests the first 6 against "staff.", so a kind such as "staffX.add" does not
        // match.
        binds << filter.kind << int(filter.kind.size()) + 1 << filter.kind + QLatin1Char('.');
    }
    if (filter.staffId > 0) {
        // A worker filter finds entries about that worker and entries that moved the worker's pay,
        // through sysAuditWorker.
        conds << QStringLiteral("(a.staffID = ? OR EXISTS (SELECT 1 FROM sysAuditWorker w WHERE w.auditID = a.auditID AND w.staffID = ?))");
        binds << filter.staffId << filter.staffId;
    }
    if (filter.makeId > 0) {
        conds << QStringLiteral("a.makeID = ?");
        binds << filter.makeId;
    }
    if (filter.bindId > 0) {
        conds << QStringLiteral("a.bindID = ?");
        binds << filter.bindId;
    }
    if (filter.staffId > 0 && filter.period > 0) {
        // With both a worker and a period, entries without a period (period 0) are kept here, and
        // payDelta below decides whether they moved that worker's pay in that month.
        conds << QStringLiteral("(a.period = 0 OR a.period = ?)");
        binds << filter.period;
    }
    QString sql = QStringLiteral("SELECT a.auditID, a.loggedAt, a.userName, a.via, a.kind, a.target, a.detail FROM sysAudit a");
    if (!conds.isEmpty())
        sql += QStringLiteral(" WHERE ") + conds.join(QStringLiteral(" AND "));
    sql += QStringLiteral(" ORDER BY a.auditID");
    ResultTable t({ResultColumn::integer(QStringLiteral("auditID"), s("序号")), ResultColumn::text(QStringLiteral("at"), s("时间")),
                   ResultColumn::text(QStringLiteral("userName"), s("用户")), ResultColumn::text(QStringLiteral("via"), s("来源")),
                   ResultColumn::text(QStringLiteral("kind"), s("操作")), ResultColumn::text(QStringLiteral("target"), s("对象")),
                   ResultColumn::money(QStringLiteral("payMoved"), s("工资变动")), ResultColumn::text(QStringLiteral("detail"), s("内容"))});
    QSqlQuery q = db.execMany(sql, binds);
    while (q.next()) {
        const QString detail = q.value(6).toString();
        const std::optional<double> part = payDelta(detail, filter.staffId, filter.period);
        if (!part)
            continue; // it moved his pay in other months only
        const double moved = *part;
        t.addRow({q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString(), frontEndCaption(q.value(3).toString()),
                  kindCaption(q.value(4).toString()), q.value(5).toString(),
                  std::abs(moved) < 0.00005 ? QVariant() : QVariant(moved), summary(detail)});
    }
    return t;
}

} // namespace audit
