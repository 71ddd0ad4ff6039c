#pragma once

// A primary and its hot standby of a test's own (scripts/pgcluster.sh start-pair DIR async), on two ports
// from `portBase` on (apart for each process), with the workshop's database made on the primary as the
// administrator's first start makes it; stopped when the object goes. The including test defines
// QORVEL_SCRIPTS.
#include "data/engine/Database.h"
#include "data/session/Startup.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

class ServerPair
{
public:
    explicit ServerPair(int portBase)
        : base(portBase + int(QCoreApplication::applicationPid() % 4000) * 2), dir(m_temp.filePath(QStringLiteral("pg")))
    {
        QFile::setPermissions(m_temp.path(), QFile::permissions(m_temp.path()) | QFile::ReadOther | QFile::ExeOther);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QORVEL_PG_PORT"), QString::number(base));
        env.insert(QStringLiteral("QORVEL_PG_PORT2"), QString::number(base + 1));
        started = run({QStringLiteral("start-pair"), dir, QStringLiteral("async")}, env);
        host = QRegularExpression(QStringLiteral("QORVEL_PG_HOST=(\\S+)")).match(started).captured(1);
        if (host.isEmpty())
            return;
        server = startup::serverLocation(host, QStringLiteral("%1,%2").arg(base).arg(base + 1));
        ConnectionSpec maintenance = server;
        maintenance.database = QStringLiteral("postgres");
        Db::withConnection(maintenance, QStringLiteral("make"), [](Db &db) {
            db.execDdl(QStringLiteral("CREATE DATABASE qvsc"));
            return 0;
        });
    }
    ~ServerPair() { run({QStringLiteral("stop"), dir}); }
    ServerPair(const ServerPair &) = delete;
    ServerPair &operator=(const ServerPair &) = delete;

    // scripts/pgcluster.sh with `args`: its output (a failure is warned about).
    static QString run(const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
    {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(QORVEL_SCRIPTS "/pgcluster.sh"), args);
        if (!p.waitForFinished(120000) || p.exitCode() != 0)
            qWarning("pgcluster.sh %s: %s", qPrintable(args.join(QLatin1Char(' '))), p.readAllStandardError().constData());
        return QString::fromUtf8(p.readAllStandardOutput());
    }

private:
    QTemporaryDir m_temp;

public:
    const int base;          // the primary's port; the standby's is the next
    const QString dir;       // the pair's folder
    QString started;         // what start-pair said
    QString host;            // the socket folder (empty: the pair did not start)
    ConnectionSpec server;   // the workshop's database on both, the primary taken
};
