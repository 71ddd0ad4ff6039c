/*
 * Handles worker login by name and PIN, the office's management of PINs and of which departments
 * may record, and the checks each station request repeats. Worker rows come from one shared join
 * of staff, department, department station flag and PIN into Row, whose pinStamp is derived from
 * the stored hash. Login is split into findLogin, pinMatches and finishLogin so the PIN hash check
 * runs between two database reads, and finishLogin rereads the row before accepting. current is
 * checked before each worker figure and each recorded scan, so a dismissal, lock or PIN change
 * ends existing sessions. Office changes require Administer rights and write an audit entry in
 * their transaction.
 */
#include "station/core/Station.h"

#include <QSysInfo>

#include "data/audit/Audit.h"
#include "data/schema/Schema.h"
#include "data/rules/Collation.h"
#include "data/store/Passwords.h"
#include "data/session/Rights.h"
#include "production/PieceWork.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>
#include <sys/stat.h>
#include <QSqlQuery>

namespace station {

namespace {

QString s(const char *utf8) { return QString::fromUtf8(utf8); }

void checkPinText(const QString &pin)
{
    // Built once from the PIN length limits: digits only, between minPinDigits and maxPinDigits of
    // them.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{%1,%2}$").arg(minPinDigits).arg(maxPinDigits));
    if (!digits.match(pin).hasMatch())
        throw DbError(s("PIN码要是%1到%2位数字。").arg(minPinDigits).arg(maxPinDigits));
}

void requireWorker(const Db &db, int staffId)
{
    if (db.scalar(QStringLiteral("SELECT count(*) FROM objStaff WHERE StaffID = ?"), {staffId}).toInt() == 0)
        throw DbError(s("没有这个员工。"));
}

// Column order 0 to 8 is what readRow reads. The LEFT JOINs still give a row for a worker without
// department, station setting or PIN, with coalesce giving '' and 0; callers append their WHERE
// clause after the trailing space.
const char *const workerColumns =
    "SELECT st.StaffID, st.StaffCode, coalesce(d.deptCode, ''), st.GroupNo, coalesce(ds.mayRecord, 0), "
    "st.Firedd, p.pinHash, p.fails, p.locked "
    "FROM objStaff st LEFT JOIN objDept d ON d.deptID = st.DeptID "
    "LEFT JOIN deptStation ds ON ds.deptID = st.DeptID LEFT JOIN staffPin p ON p.StaffID = st.StaffID ";

struct Row
{
    Worker worker;
    bool dismissed = false;
    QString hash;
    int fails = 0;
    bool locked = false;
};

// A worker without a PIN row reads an empty hash and gets no pinStamp. The stamp is the first 32
// hex characters of the SHA-256 of the stored hash, so it changes whenever the stored hash does.
Row readRow(QSqlQuery &q)
{
    Row r;
    r.worker = {q.value(0).toInt(), q.value(1).toString(), q.value(2).toString(), q.value(3).toInt(),
                q.value(4).toInt() != 0, {}};
    r.dismissed = q.value(5).toInt() != 0;
    r.hash = q.value(6).toString();
    r.fails = q.value(7).toInt();
    r.locked = q.value(8).toInt() != 0;
    if (!r.hash.isEmpty())
        r.worker.pinStamp = QCryptographicHash::hash(r.hash.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    return r;
}

QString wrongLogin() { return s("姓名或PIN码不对。"); }
QString lockedText() { return s("PIN码已被锁定（连续输错%1次），请到办公室解锁。").arg(maxPinFailures); }

} // namespace

namespace {
// The change log's entry of a worker's PIN set, cleared or unlocked (never the PIN itself), in the caller's
// transaction.
void logPin(const Session &session, const char *kind, int staffId)
{
    // The entry names the worker by StaffCode.
    audit::Entry e{QLatin1String(kind), s("员工 %1").arg(session.db.scalar(QStringLiteral("SELECT StaffCode FROM objStaff WHERE StaffID = ?"),
                                                                          {staffId}).toString())};
    e.staffId = staffId;
    audit::append(session.db, session.login.user, e);
}
} // namespace

// Rights, PIN format and worker existence are checked before the costly hash; the delete and
// insert replace any earlier PIN and also reset its failures and lock.
void setPin(const Session &session, int staffId, const QString &pin)
{
    rights::require(session.login, rights::Act::Administer);
    checkPinText(pin);
    requireWorker(session.db, staffId);
    const QString hash = passwords::hash(pin, passwords::Cost::Pin);
    Transaction tx(session.db);
    session.db.run(QStringLiteral("DELETE FROM staffPin WHERE StaffID = ?"), {staffId});
    schema::insert(session.db, QStringLiteral("staffPin"),
                      {{QStringLiteral("StaffID"), staffId}, {QStringLiteral("pinHash"), hash},
                       {QStringLiteral("fails"), 0}, {QStringLiteral("locked"), 0}});
    logPin(session, "pin.set", staffId);
    tx.commit();
}

void clearPin(const Session &session, int staffId)
{
    rights::require(session.login, rights::Act::Administer);
    Transaction tx(session.db);
    // Only an actual deletion is logged; clearing a worker who had no PIN changes nothing and logs
    // nothing.
    if (session.db.run(QStringLiteral("DELETE FROM staffPin WHERE StaffID = ?"), {staffId}) > 0)
        logPin(session, "pin.clear", staffId);
    tx.commit();
}

void unlock(const Session &session, int staffId)
{
    rights::require(session.login, rights::Act::Administer);
    Transaction tx(session.db);
    // Unlocking also resets the failure count and lock date; a worker without a PIN row is left
    // alone and not logged.
    if (session.db.run(QStringLiteral("UPDATE staffPin SET fails = 0, locked = 0, lockedOn = NULL WHERE StaffID = ?"), {staffId}) > 0)
        logPin(session, "pin.unlock", staffId);
    tx.commit();
}

void setMayRecord(const Session &session, int deptId, bool mayRecord)
{
    rights::require(session.login, rights::Act::Administer);
    if (session.db.scalar(QStringLiteral("SELECT count(*) FROM objDept WHERE deptID = ?"), {deptId}).toInt() == 0)
        throw DbError(s("没有这个部门。"));
    Transaction tx(session.db);
    // Delete then insert makes one deptStation row per department, whether one existed or not.
    session.db.run(QStringLiteral("DELETE FROM deptStation WHERE deptID = ?"), {deptId});
    schema::insert(session.db, QStringLiteral("deptStation"), {{QStringLiteral("deptID"), deptId}, {QStringLiteral("mayRecord"), mayRecord ? 1 : 0}});
    audit::Entry e{QStringLiteral("station.dept"),
                   s("部门 %1").arg(session.db.scalar(QStringLiteral("SELECT deptCode FROM objDept WHERE deptID = ?"), {deptId}).toString())};
    e.detail.insert(QStringLiteral("mayRecord"), mayRecord);
    audit::append(session.db, session.login.user, e);
    tx.commit();
}

ResultTable pinTable(const Session &session)
{
    rights::require(session.login, rights::Act::Administer);
    // Only workers not dismissed are listed; hasPin is 1 when a staffPin row exists.
    ResultTable t = ResultTable::fromQuery(
        session.db,
        QStringLiteral("SELECT st.StaffID, coalesce(d.deptCode, ''), st.GroupNo, st.StaffCode, "
                       "CASE WHEN p.StaffID IS NULL THEN 0 ELSE 1 END, coalesce(p.fails, 0), coalesce(p.locked, 0), p.lockedOn "
                       "FROM objStaff st LEFT JOIN objDept d ON d.deptID = st.DeptID "
                       "LEFT JOIN staffPin p ON p.StaffID = st.StaffID WHERE st.Firedd = 0"),
        {},
        {ResultColumn::integer(s("StaffID"), s("StaffID")), ResultColumn::text(s("deptCode"), s("部门")),
         ResultColumn::integer(s("GroupNo"), s("组别")), ResultColumn::text(s("StaffCode"), s("姓名")),
         ResultColumn::flag(s("hasPin"), s("已设PIN码")), ResultColumn::integer(s("fails"), s("连续输错")),
         ResultColumn::flag(s("locked"), s("已锁定")), ResultColumn::date(s("lockedOn"), s("锁定日期"))});
    // Locked PINs first, then by department name in collation order, group number and name.
    t.sortRows([](const ResultTable::Row &a, const ResultTable::Row &b) {
        if (a[6].toInt() != b[6].toInt())
            return a[6].toInt() > b[6].toInt();
        if (const int d = collation::compare(a[1].toString(), b[1].toString()))
            return d < 0;
        if (a[2].toInt() != b[2].toInt())
            return a[2].toInt() < b[2].toInt();
        return collation::compare(a[3].toString(), b[3].toString()) < 0;
    });
    return t;
}

QStringList hiddenColumns() { return {QStringLiteral("StaffID"), QStringLiteral("deptID")}; }

ResultTable deptTable(const Session &session)
{
    rights::require(session.login, rights::Act::Administer);
    ResultTable t = ResultTable::fromQuery(
        session.db,
        QStringLiteral("SELECT d.deptID, d.deptCode, coalesce(ds.mayRecord, 0) FROM objDept d "
                       "LEFT JOIN deptStation ds ON ds.deptID = d.deptID"),
        {},
        {ResultColumn::integer(s("deptID"), s("deptID")), ResultColumn::text(s("deptCode"), s("部门")),
         ResultColumn::flag(s("mayRecord"), s("工位录入"))});
    t.sortRows([](const ResultTable::Row &a, const ResultTable::Row &b) { return collation::compare(a[1].toString(), b[1].toString()) < 0; });
    return t;
}

int deptByName(const Db &db, const QString &name)
{
    // Surrounding spaces are ignored; min(deptID) picks the lowest id when names repeat and is
    // NULL when none matches.
    const QVariant id = db.scalar(QStringLiteral("SELECT min(deptID) FROM objDept WHERE deptCode = ?"), {name.trimmed()});
    if (id.isNull())
        throw DbError(s("没有部门“%1”。").arg(name.trimmed()));
    return id.toInt();
}

// Records the device and inode of the database file; when stat fails nothing is recorded.
FileWatch::FileWatch(const QString &file) : m_file(file)
{
    struct stat st{};
    if (!m_file.isEmpty() && ::stat(QFile::encodeName(m_file).constData(), &st) == 0) {
        m_device = quint64(st.st_dev);
        m_inode = quint64(st.st_ino);
    }
}

// An empty path counts as intact; otherwise the path must still name the same device and inode, so
// a deleted or replaced file is noticed even under the same name.
bool FileWatch::intact() const
{
    struct stat st{};
    return m_file.isEmpty() ||
           (::stat(QFile::encodeName(m_file).constData(), &st) == 0 && quint64(st.st_dev) == m_device && quint64(st.st_ino) == m_inode);
}

QString FileWatch::goneText() const
{
    return s("数据库文件“%1”已被删除或换成了另一个文件：工位不能再录入工票。请把文件放回原处，或重新启动工位服务。").arg(m_file);
}

void FileWatch::check() const
{
    if (intact())
        return;
    // Thrown as ConnectionLost, so no scan is recorded while the file is not the one opened.
    throw DbError(s("数据库文件“%1”已被删除或换成了另一个文件，本次没有记录。请告诉办公室：工位服务要重新启动。").arg(m_file),
                  DbError::Kind::ConnectionLost);
}

int recordingDepartments(const Db &db)
{
    // Zero means no worker can record at the station; noDepartmentRecords is the matching message.
    return db.scalar(QStringLiteral("SELECT count(*) FROM deptStation WHERE mayRecord <> 0")).toInt();
}

QString noDepartmentRecords()
{
    return s("还没有部门可以在工位录入工票：员工能登录和查看，但录入都会被拒绝。请在“工位登录”的“部门”页"
             "（或用 qorvel-cli station dept 部门 --record yes）勾选可以录入的部门。");
}

int lockedCount(const Db &db)
{
    // Counts locked PINs of workers not dismissed.
    return db.scalar(QStringLiteral("SELECT count(*) FROM staffPin p JOIN objStaff st ON st.StaffID = p.StaffID "
                                    "WHERE p.locked <> 0 AND st.Firedd = 0"))
        .toInt();
}

void checkServiceLogin(const CurrentLogin &login)
{
    // Only the dbo login reads and writes workers' PINs, so the station service must run as it.
    if (!login.isDbo())
        throw DbError(s("工位服务要以管理员登录：只有管理员读写员工的PIN码。"));
}

// The name is trimmed and an empty one finds nothing. Dismissed workers are kept apart: two or
// more current workers with the name give SameName, and a dismissed one counts only when no
// current worker has the name and exactly one dismissed worker with a PIN does.
LoginCandidate findLogin(const Db &db, const QString &name)
{
    using Kind = LoginCandidate::Kind;
    const QString trimmed = name.trimmed();
    QList<Row> rows, left;
    if (!trimmed.isEmpty()) {
        QSqlQuery q = db.exec(QString::fromLatin1(workerColumns) + QStringLiteral("WHERE st.StaffCode = ?"), {trimmed});
        while (q.next()) {
            const Row r = readRow(q);
            (r.dismissed ? left : rows) << r;
        }
    }
    if (rows.size() > 1)
        return {Kind::SameName, {}, {}};
    // A worker who has left and types his own PIN is told the office's decision, not that he mistyped.
    if (rows.isEmpty() && left.size() == 1 && !left[0].hash.isEmpty())
        return {Kind::Left, left[0].worker, left[0].hash};
    if (rows.isEmpty())
        return {Kind::Unknown, {}, {}};
    const Row &r = rows[0];
    if (r.hash.isEmpty())
        return {Kind::NoPin, r.worker, {}};
    return {r.locked ? Kind::Locked : Kind::Found, r.worker, r.hash};
}

bool pinMatches(const LoginCandidate &candidate, const QString &pin)
{
    using Kind = LoginCandidate::Kind;
    // Unknown and NoPin still run verifyNothing at PIN cost, so they take a PIN check as Left and
    // Found do; SameName and Locked are refused without one.
    switch (candidate.kind) {
    case Kind::SameName:
    case Kind::Locked:
        return false; // refused whatever the PIN
    case Kind::Unknown:
    case Kind::NoPin:
        passwords::verifyNothing(pin, passwords::Cost::Pin);
        return false;
    case Kind::Left:
    case Kind::Found:
        break;
    }
    return passwords::verify(candidate.hash, pin);
}

Worker finishLogin(const Db &db, const LoginCandidate &candidate, bool pinRight, const QDate &today)
{
    using Kind = LoginCandidate::Kind;
    // Each refusal is thrown as Refusal; an unknown name and a wrong PIN share one message, so the
    // reply does not say which was wrong.
    switch (candidate.kind) {
    case Kind::SameName:
        throw Refusal(s("有同名的员工，无法分辨，请到办公室处理。"));
    case Kind::Unknown:
        throw Refusal(wrongLogin());
    case Kind::NoPin:
        throw Refusal(s("还没有设置PIN码，请到办公室设置。"));
    case Kind::Locked:
        throw Refusal(lockedText());
    case Kind::Left:
        if (pinRight)
            throw Refusal(s("你已登记为离职，不能再在工位录入；有疑问请到办公室。"));
        throw Refusal(wrongLogin()); // one PIN check, as for anyone
    case Kind::Found:
        break;
    }
    const int staffId = candidate.worker.staffId;
    // Each wrong PIN raises fails in its own transaction; reaching maxPinFailures locks with
    // today's date, and that attempt already reports the lock. E.g. with a limit of 5, the fifth
    // wrong PIN in a row locks.
    if (!pinRight) {
        Transaction tx(db);
        db.run(QStringLiteral("UPDATE staffPin SET fails = fails + 1 WHERE StaffID = ?"), {staffId});
        const bool lockNow = db.scalar(QStringLiteral("SELECT fails FROM staffPin WHERE StaffID = ?"), {staffId}).toInt() >= maxPinFailures;
        if (lockNow)
            db.run(QStringLiteral("UPDATE staffPin SET locked = 1, lockedOn = ? WHERE StaffID = ?"), {today, staffId});
        tx.commit();
        if (lockNow)
            throw Refusal(lockedText());
        throw Refusal(wrongLogin());
    }
    // The PIN was his when it was read; what the office did since (dismissed, locked, another PIN) wins.
    QSqlQuery q = db.exec(QString::fromLatin1(workerColumns) + QStringLiteral("WHERE st.StaffID = ?"), {staffId});
    if (!q.next())
        throw Refusal(wrongLogin());
    const Row now = readRow(q);
    if (now.dismissed)
        throw Refusal(s("你已登记为离职，不能再在工位录入；有疑问请到办公室。"));
    // A different stored hash means the office set or cleared the PIN after it was read.
    if (now.hash != candidate.hash)
        throw Refusal(now.hash.isEmpty() ? s("还没有设置PIN码，请到办公室设置。") : wrongLogin());
    if (now.locked)
        throw Refusal(lockedText());
    // A right PIN clears the failure count, unless a lock was set meanwhile.
    if (now.fails != 0)
        db.run(QStringLiteral("UPDATE staffPin SET fails = 0 WHERE StaffID = ? AND locked = 0"), {staffId});
    return now.worker;
}

Worker login(const Db &db, const QString &name, const QString &pin, const QDate &today)
{
    const LoginCandidate candidate = findLogin(db, name);
    return finishLogin(db, candidate, pinMatches(candidate, pin), today);
}

// An empty pinStamp skips the PIN comparison, as the figure functions call it; a session's stamp
// must equal the current one.
Worker current(const Db &db, int staffId, const QByteArray &pinStamp)
{
    QSqlQuery q = db.exec(QString::fromLatin1(workerColumns) + QStringLiteral("WHERE st.StaffID = ?"), {staffId});
    if (!q.next())
        throw SignedOut(s("请重新登录。"));
    const Row r = readRow(q);
    if (r.dismissed || r.hash.isEmpty() || r.locked)
        throw SignedOut(r.locked ? lockedText() : s("请重新登录。"));
    if (!pinStamp.isEmpty() && pinStamp != r.worker.pinStamp)
        throw SignedOut(s("PIN码已由办公室更改，请用新的PIN码重新登录。"));
    return r.worker;
}

void recordScan(piecework::ScanDesk &desk, const Db &db, const Worker &worker, const QString &text, const QDate &today)
{
    // Rechecked with the session's stamp at each scan, so a dismissal, lock, PIN change or
    // department setting made since login applies at once.
    const Worker now = current(db, worker.staffId, worker.pinStamp);
    if (!now.mayRecord)
        throw Refusal(s("本部门的工票由办公室录入，在这里只能查看。"));
    // The record says the worker entered it himself, at this station.
    desk.record(now.staffId, today, text.trimmed(), QStringLiteral("1.00"), now.name + QLatin1Char('@') + QSysInfo::machineHostName());
}

} // namespace station
