#pragma once

#include "data/engine/Engine.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

struct ColumnDef;
struct ConnectionSpec;
struct TableDef;

// The SQL text and connection settings that differ between the database engines, so that the rest of the
// program writes one statement for both. It runs nothing itself: what an engine does beyond statements
// (files, logins, copies, sessions) is its EngineOps.
class Dialect
{
public:
    using Engine = DbEngine;

    virtual ~Dialect() = default;
    virtual Engine engine() const = 0;
    virtual QString driverName() const = 0;

    // Sets the connection up before it opens, and the statements that follow every opening.
    virtual void configure(QSqlDatabase &db, const ConnectionSpec &params) const = 0;
    virtual QStringList openingStatements(const ConnectionSpec &params) const = 0;

    // A table name as the catalog keeps it (the server folds unquoted names to lower case).
    virtual QString catalogName(const QString &table) const = 0;
    // A condition that a text column holds exactly the bound text, case included (text columns otherwise
    // compare without regard to case).
    virtual QString exactTextMatch(const QString &column) const = 0;

    // Column definition for CREATE TABLE (type, collation, checks), without the column name.
    virtual QString columnType(const ColumnDef &column) const = 0;
    // Statements run before the tables are created (collations, functions, roles) and after everything
    // else (ownership and rights).
    virtual QStringList schemaPreamble() const = 0;
    // `readOnly`: tables the application role reads but does not change; `secret`: tables it cannot even
    // read. Names are the program's own constants.
    virtual QStringList schemaPostamble(const QStringList &readOnly, const QStringList &secret) const = 0;
    // Statements run after every opening of a user's main connection: the application role for every
    // user but the administrator.
    virtual QStringList afterLogin(bool administrator) const = 0;
    // Statement that opens a write transaction.
    virtual QString beginWrite() const = 0;
    // A query, run inside a write transaction, that claims the named piece of work (bind its name) for that
    // transaction and answers whether it got it: false while another transaction holds the claim. Empty
    // where the write transaction is exclusive already.
    virtual QString claimWork() const = 0;
    // A money value as it should be bound: rounded to 4 decimals, never through a lossy path.
    virtual QVariant moneyValue(const QVariant &value) const = 0;
    // True when the connection is gone (the server went away or ended the session) after `error`.
    virtual bool connectionBroken(const QSqlDatabase &db, const QSqlError &error) const = 0;
    // Without waiting: whether the server has closed the idle connection `db` (it went away, or ended the
    // session), as far as what has arrived on its socket tells. False on the embedded engine.
    virtual bool closedByServer(const QSqlDatabase &db) const = 0;
    // What stops the statement running on `db` from another thread (sqlite3_interrupt, the server's
    // cancel request): the statement then fails. Made on the connection's own thread, while it is open.
    virtual std::function<void()> canceller(const QSqlDatabase &db) const = 0;
    // A write transaction's id as text, read inside it (empty text: the engine cannot lose a commit's
    // reply, there is nothing to look up), and the query that tells, on a later connection, what became of
    // that transaction ("committed", "aborted", "in progress"; bind the id).
    virtual QString transactionIdQuery() const = 0;
    virtual QString transactionStatusQuery() const = 0;
    // The server's number of the connection's session, and whether that session is still running a
    // statement (bound: the number): after a reconnection the program waits for its lost session's last
    // statement to end before it goes on. Empty on an engine without sessions.
    virtual QString sessionIdQuery() const = 0;
    virtual QString sessionBusyQuery() const = 0;
    // A server's history line (its timeline: a standby promoted to primary starts a new one), whether
    // the database keeps commit marks and whether it has the functions that tell a standby's receipt of a
    // commit (below), as one row of three columns; empty text on an engine without any of them. The line is
    // empty on a standby (it writes none).
    virtual QString serverLineQuery() const = 0;
    // Commit marks: each write transaction on the server leaves a mark of its own in sysCommitMark, so
    // that after a failover the new primary tells whether it holds that transaction (a transaction id
    // alone may have been given anew to another transaction there). The statement that leaves the mark
    // (bound: the mark) and returns the transaction's id, and with `askStandby` a second column: whether
    // its commit is to wait for a standby's receipt (standbyReceiptQuery); the query that counts a mark
    // (bound: the mark); the statement that lets go of the marks of days past.
    virtual QString markTransaction(bool askStandby) const = 0;
    virtual QString markPresentQuery() const = 0;
    virtual QString forgetOldMarks() const = 0;
    // Run right after a COMMIT whose mark said to wait: waits, up to the bound number of milliseconds, until
    // a standby streaming from the server has received everything the server had committed, and answers
    // "received", "no standby" (none streams any more: nothing to wait for) or "not received" (the time
    // ran out). Empty on an engine without standbys.
    virtual QString standbyReceiptQuery() const = 0;
    // The server the connection reached, as host:port (a socket folder stands for the host); empty on
    // the embedded engine.
    virtual QString serverAddress(const QSqlDatabase &db) const = 0;

    // Text columns compare without regard to ASCII case and otherwise exactly, on both engines: what the
    // engine needs before such a column can be made, and the statements that turn the text columns of
    // `table`, made by an earlier version, into such columns (none where they already are).
    virtual QStringList textTypeSetup() const = 0;
    virtual QStringList retypeTextColumns(const TableDef &table) const = 0;
    // What an earlier version made for its text comparison and no longer needs.
    virtual QStringList textTypeCleanup() const = 0;

    static const Dialect &forEngine(Engine engine);
};
