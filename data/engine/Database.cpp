#include "data/engine/Database.h"

#include "data/engine/DbError.h"
#include "data/engine/ErrorText.h"
#include "data/engine/Texts.h"

#include <QDeadlineTimer>
#include <QRandomGenerator>
#include <QHash>
#include <QSqlRecord>
#include <QThread>

#include <atomic>
#include <memory>
#include <mutex>

Db::Db(const QString &connectionName, Dialect::Engine engine) : m_name(connectionName), m_engine(engine) {}

namespace {

// How long a write on an asynchronous primary waits for a standby's receipt of its commit (milliseconds):
// a standby that streams answers within milliseconds, over a network too.
constexpr int standbyWaitMs = 2000;

struct ConnectionState
{
    ConnectionSpec params;
    bool lost = false;
    quint64 generation = 0;
    int depth = 0;                  // open transactions and savepoints
    QHash<QString, QSqlQuery> kept; // statements prepared once, by their text
    QVariant session;               // the server's number of the session (none on the embedded engine)
    QString line;                   // the server's history line (timeline) when opened; empty on a standby
    bool marks = false;             // the database keeps commit marks
    bool standbyWatch = false;      // it has the functions that tell a standby's receipt of a commit
    QString address;                // the server reached, host:port
};

// Every open connection of the process, by name, beside Qt's own list of them. A connection is used by one
// thread only, but a read in the background opens and closes its own beside the GUI thread's: the lists
// are guarded, and each state lives at a fixed address whatever the list does.
std::mutex registryLock;

QHash<QString, std::shared_ptr<ConnectionState>> &connections()
{
    static QHash<QString, std::shared_ptr<ConnectionState>> all;
    return all;
}

quint64 nextGeneration()
{
    static std::atomic<quint64> counter = 0;
    return ++counter;
}

ConnectionState *stateOf(const QString &name)
{
    const std::lock_guard<std::mutex> lock(registryLock);
    const auto it = connections().find(name);
    return it == connections().end() ? nullptr : it->get();
}

// The statements of the hot paths, by the name of their connection.
QMultiHash<QString, Statement *> &statements()
{
    static QMultiHash<QString, Statement *> all;
    return all;
}

// Drops the kept statements before their connection closes (Qt frees them with the driver otherwise).
void forgetStatements(const QString &name)
{
    Statement::releaseAll(name);
    if (ConnectionState *s = stateOf(name)) {
        s->kept.clear();
        s->depth = 0;
    }
}

// Opens the Qt connection `name` by `params` and runs its after-connect statements; throws DbError. A
// connection opened again after it was lost waits first, up to ten seconds, until its lost session
// (`lostSession`, the server's number of it) runs no statement any more: the reply was lost, perhaps not
// the statement, and what comes next must meet what that statement did. (It asks before the after-connect
// statements: once switched to the application role, it could not see its own sessions.)
//
// On a server of several, the one reached may be another than before (a standby promoted since): its history
// line tells. The lost session is then on a server that is gone, and nothing is waited for.
void openConnection(const ConnectionSpec &params, const QString &name, const QVariant &lostSession = {},
                    const QString &lostLine = {})
{
    const Dialect &dialect = Dialect::forEngine(params.engine);
    forgetStatements(name);
    {
        QSqlDatabase db = QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false)
                                                       : QSqlDatabase::addDatabase(dialect.driverName(), name);
        if (db.isOpen())
            db.close();
        db.setDatabaseName(params.database);
        dialect.configure(db, params);
        if (!db.open()) {
            const QSqlError e = db.lastError();
            throw DbError(errortext::userText(e, params.engine,
                                              params.engine == Dialect::Engine::Sqlite ? params.database : QString()));
        }
    }
    if (ConnectionState *s = stateOf(name))
        s->generation = nextGeneration();
    Db result(name, params.engine);
    for (const QString &sql : dialect.openingStatements(params))
        result.execDdl(sql);
    if (const QString query = dialect.sessionIdQuery(); !query.isEmpty()) {
        const QVariant session = result.scalar(query);
        if (ConnectionState *s = stateOf(name))
            s->session = session;
    }
    QString line;
    bool marks = false, standbyWatch = false;
    if (const QString query = dialect.serverLineQuery(); !query.isEmpty()) {
        QSqlQuery q = result.exec(query);
        if (q.next()) {
            line = q.value(0).toString();
            marks = q.value(1).toBool();
            standbyWatch = q.value(2).toBool();
        }
    }
    if (ConnectionState *s = stateOf(name)) {
        s->line = line;
        s->marks = marks && !line.isEmpty();
        s->standbyWatch = s->marks && standbyWatch;
        s->address = dialect.serverAddress(QSqlDatabase::database(name, false));
    }
    if (const QString busy = dialect.sessionBusyQuery(); !busy.isEmpty() && lostSession.isValid() && line == lostLine) {
        const QDeadlineTimer deadline(10000);
        while (result.scalar(busy, {lostSession}).toInt() > 0 && !deadline.hasExpired())
            QThread::msleep(20);
    }
    for (const QString &sql : params.afterConnect)
        result.execDdl(sql);
}

void bindAll(QSqlQuery &q, const QVariantList &binds)
{
    for (int i = 0; i < binds.size(); ++i)
        q.bindValue(i, binds[i]);
}

// Steps a query to its end (an autocommit's own commit happens there and may fail): true when it got there.
bool drain(QSqlQuery &q)
{
    while (q.next()) {
    }
    return !q.lastError().isValid();
}

// About one transaction in 256 also lets go of the marks of days past (a lost reply is looked up within
// seconds), inside itself so that it sends no commit of its own, under a savepoint so that a refusal costs the
// transaction nothing; marks another transaction is letting go of are left to it.
void forgetOldMarksNowAndThen(const Db &db)
{
    if (QRandomGenerator::global()->bounded(256) != 0)
        return;
    db.execDdl(QStringLiteral("SAVEPOINT qv_marks"));
    try {
        db.execDdl(db.dialect().forgetOldMarks());
        db.execDdl(QStringLiteral("RELEASE SAVEPOINT qv_marks"));
    } catch (const DbError &e) {
        if (e.kind() != DbError::Kind::Refused)
            throw;
        db.execDdl(QStringLiteral("ROLLBACK TO SAVEPOINT qv_marks"));
    }
}

} // namespace

Db Db::open(const ConnectionSpec &params, const QString &connectionName)
{
    remove(connectionName);
    {
        const std::lock_guard<std::mutex> lock(registryLock);
        connections().insert(connectionName, std::make_shared<ConnectionState>(ConnectionState{params, false, 0, 0, {}, {}, {}, false, false, {}}));
    }
    try {
        openConnection(params, connectionName);
    } catch (...) {
        remove(connectionName);
        throw;
    }
    return Db(connectionName, params.engine);
}

Db Db::openLater(const ConnectionSpec &params, const QString &connectionName)
{
    remove(connectionName);
    const std::lock_guard<std::mutex> lock(registryLock);
    connections().insert(connectionName, std::make_shared<ConnectionState>(ConnectionState{params, true, 0, 0, {}, {}, {}, false, false, {}}));
    return Db(connectionName, params.engine);
}

void Db::remove(const QString &connectionName)
{
    forgetStatements(connectionName);
    {
        const std::lock_guard<std::mutex> lock(registryLock);
        connections().remove(connectionName);
    }
    if (!QSqlDatabase::contains(connectionName))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(connectionName, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
}

void Db::reconnect() const
{
    ConnectionState *s = stateOf(m_name);
    if (!s)
        throw DbError(QString::fromUtf8(texts::serverStillAway), DbError::Kind::ConnectionLost);
    s->lost = false; // the after-connect statements run on the new connection
    const ConnectionSpec params = s->params;
    const QVariant lostSession = s->session;
    const QString lostLine = s->line;
    try {
        openConnection(params, m_name, lostSession, lostLine);
    } catch (const DbError &e) {
        if (ConnectionState *again = stateOf(m_name))
            again->lost = true;
        // A server that refuses the login will not take it back by itself: no waiting for it helps.
        if (errortext::isCredentialRefusal(e.text()))
            throw DbError(QString::fromUtf8(texts::loginGone), DbError::Kind::ConnectionLost);
        throw DbError(QString::fromUtf8(texts::serverStillAway) + e.text(), DbError::Kind::ConnectionLost);
    }
}

bool Db::loginRefusedNow() const
{
    const ConnectionState *s = stateOf(m_name);
    if (!s || s->params.engine != Dialect::Engine::Postgres)
        return false;
    const ConnectionSpec params = s->params;
    try {
        withConnection(params, m_name + QStringLiteral("-login-check"), [](Db &) { return 0; });
    } catch (const DbError &e) {
        return errortext::isCredentialRefusal(e.text());
    }
    return false;
}

quint64 Db::generation() const
{
    const ConnectionState *s = stateOf(m_name);
    return s ? s->generation : 0;
}

bool Db::inTransaction() const
{
    const ConnectionState *s = stateOf(m_name);
    return s && s->depth > 0;
}

QString Db::databaseFile() const
{
    const ConnectionState *s = stateOf(m_name);
    return s && s->params.engine == Dialect::Engine::Sqlite ? s->params.database : QString();
}

void Db::ensureConnected() const
{
    const ConnectionState *s = stateOf(m_name);
    if (s && s->lost)
        reconnect();
}

QSqlDatabase Db::handle() const { return QSqlDatabase::database(m_name, false); }

QString Db::serverAddress() const
{
    const ConnectionState *s = stateOf(m_name);
    return s ? s->address : QString();
}

bool Db::isLost() const
{
    const ConnectionState *s = stateOf(m_name);
    return s && s->lost;
}

void Db::markLost() const
{
    if (ConnectionState *s = stateOf(m_name))
        s->lost = true;
}

ConnectionSpec Db::params() const
{
    const ConnectionState *s = stateOf(m_name);
    return s ? s->params : ConnectionSpec{};
}

void Db::failed(const QSqlError &error) const
{
    if (dialect().connectionBroken(handle(), error)) {
        if (ConnectionState *s = stateOf(m_name))
            s->lost = true;
        // The session ended by an administrator (57P01) may be that of a user just deleted: then no
        // reconnection will come, and he is told so.
        if (error.nativeErrorCode() == QLatin1String("57P01") && loginRefusedNow())
            throw DbError(QString::fromUtf8(texts::loginGone), DbError::Kind::ConnectionLost);
        throw DbError(QString::fromUtf8(texts::connectionLost), DbError::Kind::ConnectionLost);
    }
    throw DbError(errortext::userText(error, m_engine, databaseFile()));
}

QSqlQuery Db::exec(const QString &sql, const QVariantList &binds) const { return execQuery(sql, binds, true); }

QSqlQuery Db::execMany(const QString &sql, const QVariantList &binds) const
{
    // The embedded driver steps the statement either way; only the server's driver fetches whole results
    // when the query is not forward-only.
    return execQuery(sql, binds, m_engine != Dialect::Engine::Postgres);
}

QSqlQuery Db::execQuery(const QString &sql, const QVariantList &binds, bool forwardOnly) const
{
    ensureConnected();
    QSqlQuery q(handle());
    q.setForwardOnly(forwardOnly);
    const bool ok = q.prepare(sql) && [&] {
        bindAll(q, binds);
        return q.exec();
    }();
    if (!ok)
        failed(q.lastError());
    return q;
}

void Db::execDdl(const QString &sql) const
{
    ensureConnected();
    QSqlQuery q(handle());
    q.setForwardOnly(true);
    if (!q.exec(sql) || !drain(q))
        failed(q.lastError());
}

QSqlQuery &Db::kept(const QString &sql) const
{
    ConnectionState *s = stateOf(m_name);
    if (!s)
        throw DbError(QStringLiteral("没有打开的数据库连接：%1").arg(m_name));
    auto it = s->kept.find(sql);
    if (it == s->kept.end()) {
        QSqlQuery q(handle());
        q.setForwardOnly(true);
        if (!q.prepare(sql))
            failed(q.lastError());
        it = s->kept.insert(sql, q);
    }
    return *it;
}

QSqlQuery &Db::runKept(const QString &sql, const QVariantList &binds) const
{
    ensureConnected();
    QSqlQuery &q = kept(sql);
    bindAll(q, binds);
    if (!q.exec()) {
        const QSqlError e = q.lastError();
        q.finish();
        failed(e);
    }
    return q;
}

QVariant Db::scalar(const QString &sql, const QVariantList &binds) const
{
    QSqlQuery &q = runKept(sql, binds);
    QVariant v = q.next() ? q.value(0) : QVariant();
    q.finish();
    return v;
}

QVariantList Db::column(const QString &sql, const QVariantList &binds) const
{
    QSqlQuery &q = runKept(sql, binds);
    QVariantList out;
    while (q.next())
        out << q.value(0);
    const QSqlError e = q.lastError();
    q.finish();
    if (e.isValid())
        failed(e);
    return out;
}

QVariantList Db::firstRow(const QString &sql, int columns, const QVariantList &binds) const
{
    QSqlQuery &q = runKept(sql, binds);
    QVariantList out;
    if (q.next())
        for (int c = 0; c < columns; ++c)
            out << q.value(c);
    const QSqlError e = q.lastError();
    q.finish();
    if (e.isValid())
        failed(e);
    return out;
}

// On the server a write outside a transaction runs in one of its own, so that a lost reply can be looked up.
template <class F> auto Db::asWrite(F &&work) const
{
    ensureConnected(); // a reconnect ends the transaction the lost connection had
    if (m_engine != Dialect::Engine::Postgres || inTransaction())
        return work();
    Transaction tx(*this);
    auto result = work();
    tx.commit();
    return result;
}

int Db::run(const QString &sql, const QVariantList &binds) const
{
    return asWrite([&] {
        QSqlQuery &q = runKept(sql, binds);
        const bool done = drain(q);
        const QSqlError e = q.lastError();
        const int n = q.numRowsAffected();
        q.finish();
        if (!done)
            failed(e);
        return n;
    });
}

QVariant Db::insertValues(const QString &table, const Values &values, const QString &returning) const
{
    QStringList names, marks;
    QVariantList binds;
    for (const auto &[k, v] : values) {
        names << k;
        marks << QStringLiteral("?");
        binds << v;
    }
    QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(table, names.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
    if (!returning.isEmpty())
        sql += QStringLiteral(" RETURNING ") + returning;
    return asWrite([&] {
        QSqlQuery &q = runKept(sql, binds);
        const QVariant id = q.next() ? q.value(0) : QVariant();
        // The rest of the statement (the autocommit's commit among it) must run, or its failure is lost.
        const bool done = drain(q);
        const QSqlError e = q.lastError();
        q.finish();
        if (!done)
            failed(e);
        if (!returning.isEmpty() && id.isNull())
            throw DbError(QStringLiteral("新记录没有得到编号，数据没有保存。"));
        return id;
    });
}

int Db::updateValues(const QString &table, const Values &values, const Values &where) const
{
    QStringList sets, conds;
    QVariantList binds;
    for (const auto &[k, v] : values) {
        sets << k + QStringLiteral("=?");
        binds << v;
    }
    for (const auto &[k, v] : where) {
        conds << k + QStringLiteral("=?");
        binds << v;
    }
    QString sql = QStringLiteral("UPDATE %1 SET %2").arg(table, sets.join(QLatin1Char(',')));
    if (!conds.isEmpty())
        sql += QStringLiteral(" WHERE ") + conds.join(QStringLiteral(" AND "));
    return run(sql, binds);
}

// --- Statement

Statement::Statement(const Db &db, QString sql) : m_db(db), m_sql(std::move(sql))
{
    const std::lock_guard<std::mutex> lock(registryLock);
    statements().insert(m_db.m_name, this);
}

Statement::~Statement()
{
    const std::lock_guard<std::mutex> lock(registryLock);
    statements().remove(m_db.m_name, this);
}

void Statement::releaseAll(const QString &connectionName)
{
    QList<Statement *> kept;
    {
        const std::lock_guard<std::mutex> lock(registryLock);
        kept = statements().values(connectionName);
    }
    for (Statement *s : kept) {
        s->m_query = QSqlQuery();
        s->m_generation = 0;
    }
}

QSqlQuery &Statement::exec(const QVariantList &binds)
{
    m_db.ensureConnected();
    if (m_generation != m_db.generation()) {
        m_query = QSqlQuery(m_db.handle());
        m_query.setForwardOnly(true);
        if (!m_query.prepare(m_sql))
            m_db.failed(m_query.lastError());
        m_generation = m_db.generation();
    } else {
        m_query.finish();
    }
    bindAll(m_query, binds);
    if (!m_query.exec())
        m_db.failed(m_query.lastError());
    return m_query;
}

int Statement::run(const QVariantList &binds)
{
    // Through the one write path: on the server a write outside a transaction gets one of its own, so that
    // a reply lost after COMMIT is looked up rather than told as "not done".
    return m_db.asWrite([&] {
        QSqlQuery &q = exec(binds);
        if (!drain(q))
            m_db.failed(q.lastError());
        const int n = q.numRowsAffected();
        q.finish();
        return n;
    });
}

// --- Transaction

Transaction::Transaction(const Db &db) : m_db(db)
{
    m_db.ensureConnected(); // a reconnect ends whatever transaction the lost connection had
    ConnectionState *s = stateOf(m_db.m_name);
    const int level = s ? s->depth : 0;
    if (level == 0) {
        m_db.execDdl(m_db.dialect().beginWrite());
        if (const QString idQuery = m_db.dialect().transactionIdQuery(); !idQuery.isEmpty()) {
            try {
                if (s && s->marks) {
                    // The mark: 128 random bits, never the same twice.
                    quint64 bits[2];
                    QRandomGenerator::system()->fillRange(bits);
                    m_mark = QString::number(bits[0], 16).rightJustified(16, QLatin1Char('0')) +
                             QString::number(bits[1], 16).rightJustified(16, QLatin1Char('0'));
                    m_line = s->line;
                    try {
                        const bool askStandby = s->standbyWatch;
                        const QVariantList row =
                            m_db.firstRow(m_db.dialect().markTransaction(askStandby), askStandby ? 2 : 1, {m_mark});
                        m_xid = row.value(0).toString();
                        m_awaitStandby = askStandby && row.value(1).toBool();
                        forgetOldMarksNowAndThen(m_db);
                    } catch (const DbError &e) {
                        // The marks went since the connection was opened (a database taken back to an older
                        // version): the transaction begins again without one.
                        if (e.kind() != DbError::Kind::Refused)
                            throw;
                        m_db.execDdl(QStringLiteral("ROLLBACK"));
                        if (ConnectionState *again = stateOf(m_db.m_name))
                            again->marks = again->standbyWatch = false;
                        m_awaitStandby = false;
                        m_mark.clear();
                        m_db.execDdl(m_db.dialect().beginWrite());
                        m_xid = m_db.scalar(idQuery).toString();
                    }
                } else {
                    m_line = s ? s->line : QString();
                    m_xid = m_db.scalar(idQuery).toString();
                }
            } catch (...) {
                try {
                    m_db.execDdl(QStringLiteral("ROLLBACK"));
                } catch (...) {
                }
                throw;
            }
        }
    } else {
        m_db.execDdl(QStringLiteral("SAVEPOINT qv_sp%1").arg(level));
    }
    s = stateOf(m_db.m_name);
    if (s)
        s->depth = level + 1;
    m_level = level + 1;
    m_generation = m_db.generation();
}

Transaction::~Transaction()
{
    if (!m_open)
        return;
    ConnectionState *s = stateOf(m_db.m_name);
    // After a lost connection the server has ended the transaction itself; nothing to undo, nothing to reopen.
    if (!s || s->lost || s->generation != m_generation)
        return;
    s->depth = m_level - 1;
    try {
        if (m_level == 1)
            m_db.execDdl(QStringLiteral("ROLLBACK"));
        else
            m_db.execDdl(QStringLiteral("ROLLBACK TO SAVEPOINT qv_sp%1").arg(m_level - 1));
    } catch (...) {
        // the engine has already ended the transaction
    }
}

void Transaction::commit()
{
    ConnectionState *s = stateOf(m_db.m_name);
    // The connection was lost and perhaps reopened since this transaction began: the server rolled it
    // back, and what ran after the reopening was no part of it.
    if (!s || s->lost || s->generation != m_generation) {
        m_open = false;
        throw DbError(QString::fromUtf8(texts::connectionLost), DbError::Kind::ConnectionLost);
    }
    if (m_level > 1) {
        m_db.execDdl(QStringLiteral("RELEASE SAVEPOINT qv_sp%1").arg(m_level - 1));
    } else {
        try {
            m_db.execDdl(QStringLiteral("COMMIT"));
        } catch (const DbError &e) {
            if (e.kind() != DbError::Kind::ConnectionLost || m_xid.isEmpty())
                throw;
            m_open = false;
            // Found on the same server, it may not have reached a standby yet.
            if (confirmLostCommit() && m_awaitStandby)
                awaitStandby();
            return;
        }
    }
    m_open = false;
    s = stateOf(m_db.m_name);
    if (s)
        s->depth = m_level - 1;
    if (m_awaitStandby)
        awaitStandby();
}

// An asynchronous primary answers a COMMIT once it has the commit itself; its standbys receive it a moment
// later. A primary lost in that moment takes the commit with it, and the standby promoted in its place never
// had it: a write told "done" would be missing. So, when a standby streams from an asynchronous primary
// (as the transaction's mark found when it began), the write counts as done only once a standby has received
// the commit, which the server is asked right after the COMMIT (one round trip; it waits there, up to
// standbyWaitMs). On a server without a streaming standby nothing is asked: there is nothing to fail over
// to that could hold the write. A synchronous primary waits for its standby itself before it answers.
//
// Received means the standby has written the log that far to its own files (pg_stat_replication's
// write_lsn), not yet flushed them to its disk (flush_lsn): what it has written survives the primary's loss
// and a crash of the standby's server program, and is replayed when it is promoted. Only the standby machine's
// own crash at that same moment would lose it, and waiting for its disk flush would cost every write that
// flush (what the synchronous mode costs).
void Transaction::awaitStandby()
{
    for (int attempt = 0;; ++attempt) {
        QString said;
        try {
            said = m_db.scalar(m_db.dialect().standbyReceiptQuery(), {standbyWaitMs}).toString();
        } catch (const DbError &e) {
            // The commit is stored on this server; whether the standby has it could not be asked.
            if (e.kind() != DbError::Kind::ConnectionLost)
                throw DbError(QString::fromUtf8(texts::standbyUnconfirmed), DbError::Kind::OutcomeUnknown);
            if (attempt > 0)
                throw DbError(QString::fromUtf8(texts::commitOutcomeUnknown), DbError::Kind::OutcomeUnknown);
            // The server went away right after its commit came (killed, perhaps, and its standby promoted):
            // the lookup of a lost commit tells whether the work is there now. On the same server it is, and
            // the standby is asked again.
            if (!confirmLostCommit())
                return;
            continue;
        }
        if (said == QLatin1String("not received"))
            throw DbError(QString::fromUtf8(texts::standbyUnconfirmed), DbError::Kind::OutcomeUnknown);
        return;
    }
}

bool Transaction::confirmLostCommit()
{
    // The COMMIT was sent, its reply never came: whether the work is stored is known only to the server.
    QString status;
    bool sameServer = true;
    try {
        // Of several servers, none may take writes for a few seconds while a standby is promoted: the
        // answer is worth that wait.
        const QDeadlineTimer failover(m_db.params().host.contains(QLatin1Char(',')) ? 15000 : 0);
        for (;;) {
            try {
                m_db.reconnect();
                break;
            } catch (const DbError &) {
                if (failover.hasExpired())
                    throw;
                QThread::msleep(200);
            }
        }
        const ConnectionState *s = stateOf(m_db.m_name);
        sameServer = !s || s->line == m_line;
        if (!sameServer) {
            // Another server took over since (a standby promoted): what it holds is the truth now, and a
            // transaction id may have been given anew there to another transaction, so only the mark
            // tells. A transaction the standby never received is not there: not done.
            if (!m_mark.isEmpty())
                status = m_db.scalar(m_db.dialect().markPresentQuery(), {m_mark}).toInt() > 0 ? QStringLiteral("committed")
                                                                                             : QStringLiteral("aborted");
        } else {
            const QDeadlineTimer deadline(10000);
            for (;;) {
                status = m_db.scalar(m_db.dialect().transactionStatusQuery(), {m_xid}).toString();
                if (status != QLatin1String("in progress") || deadline.hasExpired())
                    break;
                QThread::msleep(50);
            }
        }
    } catch (const DbError &) {
        status.clear(); // the server cannot be asked
    }
    if (status == QLatin1String("committed"))
        return sameServer;
    if (status == QLatin1String("aborted"))
        throw DbError(QString::fromUtf8(texts::connectionLost), DbError::Kind::ConnectionLost);
    // Still in progress, too old for the server to say, or no answer: only a later look can tell.
    throw DbError(QString::fromUtf8(texts::commitOutcomeUnknown), DbError::Kind::OutcomeUnknown);
}
