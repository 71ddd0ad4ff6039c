#pragma once

#include "data/engine/Database.h"
#include "data/export/ResultTable.h"

#include <QDate>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <optional>

// The change log: who changed what, when and from where, one entry per change, written in the same
// transaction as the change itself (an action and its entries commit together or not at all). Each entry
// carries the hash of the entry before it and its own, so that an entry changed or taken out afterwards is
// found by verify(). On a server the entries are written by the log's own function, which runs as the
// tables' owner: the application role reads the log and cannot change it.
namespace audit {

// Which front end the program runs as: the desk program, the shop-floor station, the command line, or an
// import (whichever front end started it).
enum class FrontEnd { Desk, Station, Cli, Import };
// The process's front end, set once at start (the desk program's by default).
void setFrontEnd(FrontEnd frontEnd);
// The front end of the work on this thread: an import's while one runs, else the process's.
FrontEnd frontEnd();
QString frontEndCode(FrontEnd frontEnd); // "desk", "station", "cli", "import": what the records keep
QString frontEndCaption(const QString &code); // 桌面, 工位, 命令行, 导入

// Work on this thread is an import while the scope lasts.
class ImportScope
{
public:
    ImportScope();
    ~ImportScope();
    ImportScope(const ImportScope &) = delete;
    ImportScope &operator=(const ImportScope &) = delete;

private:
    std::optional<FrontEnd> m_before;
};

// The engine's clock as "yyyy-MM-dd hh:mm:ss", as an SQL expression (the program's own text, no value).
QString nowSql(const Db &db);

// One change. `kind` is "<object>.<what>" ("step.change", "scan.delete", "login.failed"); `target` says in
// words what was touched ("制单 A01 第3道工序"); the ids let the log be searched by order, bundle, worker and
// month; `detail` holds the fields before and after, a deleted row, the pay moved. `workers`: whose pay the
// change moved (the entry's own worker is added).
struct Entry
{
    Entry() = default;
    Entry(QString kindCode, QString targetText) : kind(std::move(kindCode)), target(std::move(targetText)) {}
    QString kind;
    QString target;
    int makeId = 0;
    int bindId = 0;
    int staffId = 0;
    int period = 0; // year * 100 + month
    QJsonObject detail;
    QList<int> workers;
};

// Appends `entry` as `user`'s, from this thread's front end, in the transaction open on `db` (DbError when
// none is). Returns the entry's number. On a server the entry names the session's login, whatever `user` says
// (the program's own name for it: "dbo" for the administrator). Inside a Batch the entry waits for the
// batch's flush() and 0 is returned.
qint64 append(const Db &db, const QString &user, const Entry &entry);
// Entries appended on this thread while a batch lasts wait in it and are written by flush(), in the order
// given: an action of many rows (an import) holds the log's head, which every logged action waits for, only
// from its flush to its commit, after its rows' locks (as a single change takes them: its row, then the head).
// Entries never flushed (the transaction given up) are dropped with the batch; the flush ends the batch.
// Queued entries are not taken back by a savepoint rolled back inside the batch: a batch is for actions whose
// every failure gives the whole transaction up.
class Batch
{
public:
    Batch();
    ~Batch();
    Batch(const Batch &) = delete;
    Batch &operator=(const Batch &) = delete;
    // Appends the waiting entries in the transaction open on `db`.
    void flush(const Db &db);

private:
    friend qint64 append(const Db &db, const QString &user, const Entry &entry);
    QList<QPair<QString, Entry>> m_waiting;
    Batch *m_outer;
};
// The same in a transaction of its own (logins, backups: actions that change no row of ours).
qint64 appendAlone(const Db &db, const QString &user, const Entry &entry);

// Each worker's pay by month (year * 100 + month) from the records a change of a row of `table` reaches (a
// routing step's records, a bundle's scans); nothing for other tables.
using PayByWorker = QMap<int, QMap<int, double>>;
std::optional<PayByWorker> payOf(const Db &db, const QString &table, const QStringList &columns, const QVariantList &row);

// The entry of a row of `table` added (`before` empty), changed or deleted (`after` empty) through a grid:
// the fields that changed with their values before and after, the whole row when it was deleted or added,
// and, given the pay of the records it reaches before and after, the pay it moved in total and per worker.
// Nothing (no entry) for a change that changed nothing, or for a table the log does not follow.
std::optional<Entry> rowEntry(const Db &db, const QString &table, const QStringList &columns, const QVariantList &before,
                              const QVariantList &after, const std::optional<PayByWorker> &payBefore = {},
                              const std::optional<PayByWorker> &payAfter = {});
// The pay moved by a change: the totals before and after, and each worker's whose pay changed, in all and
// by month.
void addPayMoved(Entry &entry, const PayByWorker &before, const PayByWorker &after);
// A row as an object of its columns.
QJsonObject rowObject(const QStringList &columns, const QVariantList &row);

// What verify() found: how many entries it read and, when the chain is broken, where and why.
struct Verdict
{
    qint64 entries = 0;
    qint64 firstId = 0;
    qint64 lastId = 0;
    bool whole = true;
    qint64 brokenAt = 0; // the entry at which the chain breaks
    QString reason;
    QString lastHash; // of the last entry read whole
    QString text() const; // what the user is told
};
// Reads the whole log and works every hash out again.
Verdict verify(const Db &db);

// A month's entries written to a file and taken out of the log. Only a month that has ended, and only the
// oldest entries left can go (the months before must be archived first), so that what is left still starts
// the chain: the head keeps the last archived entry's number and hash, and so does the archiving's own entry.
// The file holds that starting point, every entry whole (its workers too), one JSON object a line, and an
// end line with the count and the last hash, so that a file cut short is found; verifyArchive() works its
// chain out again. The caller checks the right; the file is written and on the disk before anything is
// taken out, and the taking out is one transaction with its own entry. Returns how many entries went.
qint64 archiveMonth(const Db &db, const QString &user, int year, int month, const QString &file);
Verdict verifyArchive(const QString &file);

// The hash of an entry from its columns in the table's order (auditID to prevHash).
QString entryHash(const QVariantList &columns);

// Which entries a report shows: `from` to `to` (days, both included), and where given the user, the kind
// (or its object: "step" for every "step.*"), a worker whose pay the entry moved or who it is about, an
// order, a bundle.
struct Filter
{
    QDate from, to;
    QString user;
    QString kind;
    int staffId = 0;
    int makeId = 0;
    int bindId = 0;
    // With a worker: the month (year * 100 + month) whose pay is told. An entry that moved his pay in other
    // months only, or is about another month of his, is left out.
    int period = 0;
};
ResultTable report(const Db &db, const Filter &filter);
// The kinds the log knows, as code and caption, for the window's filter.
QList<QPair<QString, QString>> kinds();
QString kindCaption(const QString &kind);

} // namespace audit
