// Backup and restore of a server's database: pg_dump / pg_restore into a database of its own, then the
// two databases' names swapped in one transaction.

#include "data/store/EngineOps.h"

#include "data/store/BackupKit.h"
#include "data/store/Connections.h"
#include "data/engine/Database.h"
#include "data/engine/DbError.h"
#include "data/engine/Texts.h"
#include "data/schema/Schema.h"
#include "data/schema/SchemaSetup.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSqlDriver>
#include <QThread>
#include <QUrl>

using namespace backupkit;

namespace {

QStringList serverArgs(const ConnectionSpec &server)
{
    QStringList args;
    if (!server.host.isEmpty())
        args << QStringLiteral("-h") << server.host;
    if (!server.ports.isEmpty())
        args << QStringLiteral("-p") << server.ports;
    else if (server.port > 0)
        args << QStringLiteral("-p") << QString::number(server.port);
    if (!server.user.isEmpty())
        args << QStringLiteral("-U") << server.user;
    return args;
}

// Runs a client tool of the server to its end; returns its error output when it failed, else empty text.
// Asked to stop, it ends the tool and throws WorkCancelled.
QString runTool(const QString &program, const QStringList &args, const ConnectionSpec &server, const WorkProgress &progress)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!server.password.isEmpty())
        env.insert(QStringLiteral("PGPASSWORD"), server.password);
    // Of several servers the tool takes the one the connections take (the primary unless told).
    if (server.host.contains(QLatin1Char(',')) || !server.targetSession.isEmpty())
        env.insert(QStringLiteral("PGTARGETSESSIONATTRS"),
                   server.targetSession.isEmpty() ? QStringLiteral("read-write") : server.targetSession);
    p.setProcessEnvironment(env);
    p.start(program, args);
    const bool started = p.waitForStarted(-1);
    while (started && p.state() != QProcess::NotRunning) {
        if (progress.cancelRequested()) {
            p.kill();
            p.waitForFinished(-1);
            throw WorkCancelled();
        }
        p.waitForFinished(100);
    }
    if (!started || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        const QString err = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
        return err.isEmpty() ? p.errorString() : err;
    }
    return {};
}

QString quotedDatabase(const Db &db, const QString &name)
{
    return db.handle().driver()->escapeIdentifier(name, QSqlDriver::TableName);
}

void dropDatabaseForced(const Db &m, const QString &name)
{
    m.execDdl(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(quotedDatabase(m, name)));
}

ConnectionSpec onDatabase(ConnectionSpec server, const QString &database)
{
    server.database = database;
    server.afterConnect.clear();
    server.options.clear();
    return server;
}

} // namespace

QString PostgresOps::writeBackup(const Db &main, const QString &file, Progress &progress, const OffThread &offThread) const
{
    ConnectionSpec server = main.params();
    // From a standby when the ini says so: the dump's long read is then no load on the server the workshop
    // writes to. When no standby answers, from the primary, and the user is told.
    if (server.backupFromStandby)
        server.targetSession = QStringLiteral("standby");
    const QString temp = file + QStringLiteral(".part");
    progress.total = 0;
    QString note;
    // A standby that fell behind (its streaming broken, its replay paused or held back) still answers, and
    // its dump would lack what the primary committed since: it must have replayed everything the primary
    // had written when the backup was asked for (a few seconds are given it to get there), else the dump
    // is the primary's.
    // The position is read right after a commit of the backup's own, which flushes whatever the primary wrote
    // before it: a record written only in part (a page of the log written out, the rest still in memory) is
    // neither sent nor replayed until the next flush, and a standby would never seem to reach it.
    QString wanted;
    if (server.backupFromStandby) {
        Transaction flush(main);
        flush.commit();
        wanted = main.scalar(QStringLiteral("SELECT pg_current_wal_lsn()::text")).toString();
    }
    offThread([&] {
        QFile::remove(temp);
        const auto dumpFrom = [&](const ConnectionSpec &from) {
            QStringList args{QStringLiteral("-Fc"), QStringLiteral("-f"), temp};
            args << serverArgs(from) << from.database;
            return runTool(QStringLiteral("pg_dump"), args, from, progress);
        };
        QString failure, behind;
        if (server.backupFromStandby) {
            try {
                behind = Db::withConnection(server, QStringLiteral("qv_backup_standby"), [&](Db &standby) -> QString {
                    QVariantList at;
                    for (int tries = 0; tries < 50; ++tries) {
                        at = standby.firstRow(QStringLiteral("SELECT pg_last_wal_replay_lsn() >= ?::pg_lsn, "
                                                             "pg_last_wal_replay_lsn()::text"),
                                              2, {wanted});
                        if (at.value(0).toBool())
                            return {};
                        progress.check();
                        QThread::msleep(100);
                    }
                    return QStringLiteral("备用服务器落后于主服务器（主服务器已写到 %1，备用服务器只重放到 %2），这份备份取自主服务器。")
                        .arg(wanted, at.value(1).toString());
                });
            } catch (const WorkCancelled &) {
                throw;
            } catch (const DbError &) {
                // no standby to be asked: the dump below finds that out and says so
            }
        }
        try {
            if (!behind.isEmpty()) {
                note = behind;
                ConnectionSpec primary = server;
                primary.targetSession = QStringLiteral("read-write");
                failure = dumpFrom(primary);
            } else {
                failure = dumpFrom(server);
            }
            // No standby reached, or the dump cut by the standby's replay ("conflict with recovery").
            if (server.backupFromStandby && behind.isEmpty() &&
                (connectionBroke(failure) || failure.contains(QLatin1String("conflict with recovery")))) {
                // No standby to be reached (stopped, or none follows this primary): the primary's dump is
                // as good a backup, only the load falls where the ini did not want it.
                // The client library's word on each server it asked (the primary's "not in hot standby mode"
                // among them).
                QStringList said;
                for (QString line : failure.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                    if (line.contains(QLatin1String("connection to server")) || said.isEmpty())
                        said << line.remove(QStringLiteral("pg_dump: error: ")).trimmed();
                note = QStringLiteral("备用服务器上没有备份成（无法连接或连接中断），这份备份取自主服务器。\n%1").arg(said.join(QLatin1Char('\n')));
                ConnectionSpec primary = server;
                primary.targetSession = QStringLiteral("read-write");
                QFile::remove(temp);
                failure = dumpFrom(primary);
            }
            // The archive must read back as one before it replaces anything.
            if (failure.isEmpty())
                failure = runTool(QStringLiteral("pg_restore"), {QStringLiteral("-l"), temp}, server, progress);
            if (failure.isEmpty())
                progress.commit(); // once the file takes its place the backup goes to its end
        } catch (const WorkCancelled &) {
            QFile::remove(temp);
            throw;
        }
        if (!failure.isEmpty()) {
            QFile::remove(temp);
            throw DbError(QStringLiteral("备份文件%1没有写成：\n%2").arg(native(file), failure));
        }
        progress.done = QFileInfo(temp).size();
        renameSynced(temp, file);
    });
    return note;
}

void PostgresOps::restoreBackup(Connections &dc, const QString &file, Progress &progress, const OffThread &offThread,
                                const BeforeReplacing &beforeReplacing) const
{
    const ConnectionSpec server = dc.mainDb.params();
    const QString name = server.database;
    const QString incoming = name + QStringLiteral("_restoring");
    const QString aside = name + QStringLiteral("_before_restore");
    progress.total = 0;
    if (!QFileInfo(file).isFile())
        throw BackupRefused(notOurBackup(file));
    offThread([&] {
        const QString failure = runTool(QStringLiteral("pg_restore"), {QStringLiteral("-l"), file}, server, progress);
        if (failure.contains(QLatin1String("not appear to be a valid archive")))
            throw BackupRefused(notOurBackup(file));
        if (!failure.isEmpty())
            throw BackupRefused(damagedBackup(file, failure));
    });
    const ConnectionSpec maintenance = onDatabase(server, QStringLiteral("postgres"));
    Db::withConnection(maintenance, QStringLiteral("qorvel-restore-admin"), [&](Db &m) {
        // Left by a restore that was cut off; the database itself is always whole.
        dropDatabaseForced(m, incoming);
        dropDatabaseForced(m, aside);
        // The roles the tables belong to and users work through, for a server that lacks them.
        m.execDdl(Dialect::forEngine(Dialect::Engine::Postgres).schemaPreamble().constFirst());
        try {
            // (Made in here: a creation whose reply was lost may have made it.)
            try {
                createDatabase(m, incoming);
            } catch (const DbError &e) {
                // A restore cut off while the server was still making this database (its program gone, so
                // nobody waited for it) finished making it after the drop above: it is that restore's
                // leftover, and goes as the others did.
                if (e.kind() != DbError::Kind::Refused || !databaseExists(m, incoming))
                    throw;
                dropDatabaseForced(m, incoming);
                createDatabase(m, incoming);
            }
            offThread([&] {
                QStringList args{QStringLiteral("--exit-on-error"), QStringLiteral("--single-transaction"),
                                 QStringLiteral("-d"), incoming};
                args << serverArgs(server) << file;
                const QString failure = runTool(QStringLiteral("pg_restore"), args, server, progress);
                if (connectionBroke(failure))
                    throw DbError(restoreCut(failure), DbError::Kind::ConnectionLost);
                if (!failure.isEmpty())
                    throw BackupRefused(damagedBackup(file, failure));
                progress.check();
                Db::withConnection(onDatabase(server, incoming), QStringLiteral("qorvel-restore"), [&](Db &db) {
                    int version = 0;
                    try {
                        version = schema::version(db);
                    } catch (const DbError &) {
                        throw BackupRefused(notOurBackup(file));
                    }
                    if (version > schema::currentVersion)
                        throw BackupRefused(newerBackup(file, version));
                    if (version <= 0)
                        throw BackupRefused(damagedBackup(file, QStringLiteral("数据库中没有版本记录。")));
                    schema::upgrade(db, {});
                    if (beforeReplacing)
                        beforeReplacing(db);
                });
                // From here the new database replaces the old one.
                progress.commit();
            });
        } catch (const DbError &) {
            try {
                dropDatabaseForced(m, incoming);
            } catch (const DbError &) {
                // the server is out of reach: the next restore removes it; the first failure is told
            }
            throw;
        }

        ReopenAfter connections(dc);
        connections.toolName.clear(); // the tool connection is on the maintenance database
        connections.close();
        // Other sessions are ended and the two names swapped in one transaction: the database is the old
        // one or the new one, never neither. A newcomer between the two steps makes the rename fail, so
        // it is tried again a few times.
        QString lastError;
        bool swapped = false;
        for (int attempt = 0; attempt < 5 && !swapped; ++attempt) {
            m.exec(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = ? "
                                  "AND pid <> pg_backend_pid() ORDER BY pid"),
                   {name});
            try {
                Transaction tx(m);
                m.execDdl(QStringLiteral("ALTER DATABASE %1 RENAME TO %2").arg(quotedDatabase(m, name), quotedDatabase(m, aside)));
                m.execDdl(QStringLiteral("ALTER DATABASE %1 RENAME TO %2").arg(quotedDatabase(m, incoming), quotedDatabase(m, name)));
                tx.commit();
                swapped = true;
            } catch (const DbError &e) {
                // The swap's commit was sent and the server could not be asked: perhaps restored. Trying
                // again would meet the names swapped, and nothing may be dropped now.
                if (e.kind() == DbError::Kind::OutcomeUnknown) {
                    connections.reopenLater();
                    throw DbError(QString::fromUtf8(restoreOutcomeUnknown), DbError::Kind::OutcomeUnknown);
                }
                lastError = e.text();
                QThread::msleep(200);
            }
        }
        if (!swapped) {
            dropDatabaseForced(m, incoming);
            connections.reopen();
            throw DbError(QStringLiteral("其他用户仍在连接数据库，无法恢复。\n") + lastError);
        }
        try {
            dropDatabaseForced(m, aside);
        } catch (const DbError &) {
            // The connection broke after the swap: once more on a new one. Failing that too, the old copy
            // stays under its own name and the next restore removes it.
            try {
                Db::withConnection(maintenance, QStringLiteral("qorvel-restore-tidy"), [&](Db &again) { dropDatabaseForced(again, aside); });
            } catch (const DbError &) {
            }
        }
        // Restored: a server gone out of reach since does not make it a failure.
        connections.reopenLater();
    });
}
