/*
 * Reports the replication state of the configured servers over short-lived connections. read
 * splits the spec into one spec per host with startup::eachServer and connects to each under a
 * connect timeout. It uses standbyLag to tell a primary from a standby. A primary gives its log
 * position, schema version, synchronous setting and session counts; a standby gives its replay
 * position and streaming state. Byte lag is worked out after the loop, and only when exactly one
 * primary answered.
 */
#include "data/session/ServerStatus.h"

#include "data/engine/Database.h"
#include "data/engine/DbError.h"
#include "data/session/Startup.h"

#include <QSqlQuery>
#include <QStringList>

namespace serverstatus {

double standbyLag(const Db &db)
{
    // Replay behind what was received: the time since the last transaction replayed; nothing to replay, no
    // lag (a quiet primary sends no transactions, and the standby is as new as it).
    QSqlQuery q = db.exec(QStringLiteral(
        "SELECT pg_is_in_recovery(), CASE WHEN pg_last_wal_receive_lsn() IS NOT DISTINCT FROM pg_last_wal_replay_lsn() "
        "THEN 0 ELSE coalesce(extract(epoch FROM now() - pg_last_xact_replay_timestamp()), 0) END"));
    // No row, or not in recovery, means a primary, which gets -1.
    if (!q.next() || !q.value(0).toBool())
        return -1;
    return q.value(1).toDouble();
}

QStringList followers(const Db &db)
{
    // Returns early so that the Postgres-only views are never queried on another engine.
    if (db.dialect().engine() != Dialect::Engine::Postgres)
        return {};
    // A role without the right to read the statistics sees the rows, not their columns: such a standby is
    // named by what is known. pg_basebackup's own copy (state 'backup') is no standby yet.
    QStringList out;
    QSqlQuery q = db.exec(QStringLiteral(
        "SELECT coalesce(application_name, ''), coalesce(host(client_addr), '') FROM pg_stat_replication "
        "WHERE state IS DISTINCT FROM 'backup' ORDER BY pid"));
    while (q.next()) {
        const QString name = q.value(0).toString();
        const QString address = q.value(1).toString();
        out << (name.isEmpty() ? QStringLiteral("备用服务器") : name) +
                   (address.isEmpty() ? QString() : QStringLiteral(" %1").arg(address));
    }
    // Inactive physical slots stand for standbys that are disconnected now but whose log is still
    // kept.
    QSqlQuery kept = db.exec(QStringLiteral(
        "SELECT slot_name FROM pg_replication_slots WHERE slot_type = 'physical' AND NOT active ORDER BY slot_name"));
    while (kept.next())
        out << QStringLiteral("复制槽 %1 的备用服务器（暂时没有连接）").arg(kept.value(0).toString());
    return out;
}

QString describe(const ConnectionSpec &server, int timeoutSeconds)
{
    QStringList names;
    // An empty host is shown with a fixed local label, and the port only when it is positive.
    for (const ConnectionSpec &one : startup::eachServer(server))
        names << (one.host.isEmpty() ? QStringLiteral("(本机)") : one.host) + (one.port > 0 ? QStringLiteral(":%1").arg(one.port) : QString());
    QString out = QStringLiteral("数据库服务器：%1\n").arg(names.join(QStringLiteral("，")));
    // Name, password and after-connect step are cleared so that the operating-system account
    // connects. The options are replaced by the timeout alone.
    ConnectionSpec probe = server;
    probe.user.clear();
    probe.password.clear();
    probe.afterConnect.clear();
    probe.options = QStringLiteral("connect_timeout=%1").arg(timeoutSeconds);
    try {
        // Reports the address of whichever server this connection over the whole spec reached.
        const QString primary = Db::withConnection(probe, QStringLiteral("qorvel-version"), [](Db &db) { return db.serverAddress(); });
        out += QStringLiteral("主服务器：%1\n").arg(primary);
    } catch (const DbError &e) {
        // Only the first line of the error text is shown.
        out += QStringLiteral("主服务器：无法判断（%1）\n").arg(e.text().section(QLatin1Char('\n'), 0, 0));
    }
    return out;
}

Status read(const ConnectionSpec &server, int timeoutSeconds)
{
    Status out;
    QString primaryLsn;
    QList<QString> standbyLsn;
    // Taken by value so that its options can be extended for this one connection.
    for (ConnectionSpec one : startup::eachServer(server)) {
        Server s;
        s.address = (one.host.isEmpty() ? QStringLiteral("(本机)") : one.host) +
                    (one.port > 0 ? QStringLiteral(":%1").arg(one.port) : QString());
        // The timeout goes first and any configured options are kept after ';'. For example,
        // "sslmode=require" with a timeout of 3 gives "connect_timeout=3;sslmode=require".
        one.options = QStringLiteral("connect_timeout=%1").arg(timeoutSeconds) +
                      (one.options.isEmpty() ? QString() : QLatin1Char(';') + one.options);
        QString lsn;
        try {
            // reachable becomes true only once the connection is open.
            Db::withConnection(one, QStringLiteral("qorvel-status"), [&](Db &db) {
                s.reachable = true;
                const double lag = standbyLag(db);
                s.primary = lag < 0;
                if (s.primary) {
                    ++out.primaries;
                    // Each primary overwrites this value, but it is used only when exactly one
                    // primary answered.
                    primaryLsn = db.scalar(QStringLiteral("SELECT pg_current_wal_lsn()::text")).toString();
                    // The schema version is read only from the first primary that answers.
                    if (out.schemaVersion < 0)
                        out.schemaVersion = db.scalar(QStringLiteral("SELECT max(version) FROM sysVersion")).toInt();
                    out.synchronousStandbys = db.scalar(QStringLiteral("SELECT current_setting('synchronous_standby_names')")).toString();
                    QSqlQuery q = db.exec(QStringLiteral(
                        "SELECT application_name, count(*) FROM pg_stat_activity WHERE datname = current_database() "
                        "AND pid <> pg_backend_pid() AND application_name <> '' GROUP BY application_name ORDER BY application_name"));
                    while (q.next())
                        out.sessions.append({q.value(0).toString(), q.value(1).toInt()});
                } else {
                    s.lagSeconds = lag;
                    lsn = db.scalar(QStringLiteral("SELECT pg_last_wal_replay_lsn()::text")).toString();
                    s.receiving = db.scalar(QStringLiteral("SELECT count(*) FROM pg_stat_wal_receiver WHERE status = 'streaming'")).toInt() > 0;
                }
                // The callback's return value is not used.
                return 0;
            });
        } catch (const DbError &e) {
            // Reset here because the callback may already have set it before a later query failed.
            s.reachable = false;
            s.error = e.text().section(QLatin1Char('\n'), 0, 0);
            // The lines after the first are trimmed, and the first of them is added in
            // parentheses. For example, "no connection\nFATAL: x\ny" becomes "no connection（FATAL:
            // x）".
            const QString engine = e.text().section(QLatin1Char('\n'), 1).trimmed();
            if (!engine.isEmpty())
                s.error += QStringLiteral("（") + engine.section(QLatin1Char('\n'), 0, 0) + QStringLiteral("）");
        }
        // Appended for every server, even an empty value for primaries and unreachable ones, so
        // that index i matches out.servers.
        standbyLsn << lsn;
        out.servers << s;
    }
    // Bytes behind the primary: the two positions in the log, as the servers wrote them.
    const auto position = [](const QString &lsn) -> qint64 {
        // The text "H/L" is read as hex halves and joined as (H << 32) | L; "1/A0" gives
        // 4294967456. Empty or malformed text gives -1.
        bool okHigh = false, okLow = false;
        const quint64 high = lsn.section(QLatin1Char('/'), 0, 0).toULongLong(&okHigh, 16);
        const quint64 low = lsn.section(QLatin1Char('/'), 1, 1).toULongLong(&okLow, 16);
        return okHigh && okLow ? qint64((high << 32) | low) : -1;
    };
    // Without a single primary there is no reference point. A standby that appears ahead of the
    // primary's position is clamped to 0 bytes.
    if (out.primaries == 1 && position(primaryLsn) >= 0)
        for (qsizetype i = 0; i < out.servers.size(); ++i)
            if (out.servers[i].reachable && !out.servers[i].primary && position(standbyLsn[i]) >= 0)
                out.servers[i].lagBytes = qMax<qint64>(0, position(primaryLsn) - position(standbyLsn[i]));
    return out;
}

} // namespace serverstatus
