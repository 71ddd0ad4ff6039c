#include "data/schema/Schema.h"
#include "data/store/EngineOps.h"

#include "data/engine/ErrorText.h"

#include "data/engine/Database.h"
#include "data/engine/DbError.h"
#include "data/store/Passwords.h"
#include "data/engine/Texts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDriver>
#include <QTemporaryFile>
#include <libpq-fe.h>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Replaces `file` by `temp` in one step; removes `temp` and throws when that fails.
void renameIntoPlace(const QString &temp, const QString &file)
{
    if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(file).constData()) != 0) {
        QFile::remove(temp);
        throw DbError(QStringLiteral("无法写入文件%1").arg(file));
    }
}

QString partFile(const QString &file) { return file + QStringLiteral(".part"); }

} // namespace

const EngineOps &EngineOps::forEngine(Dialect::Engine engine)
{
    static const SqliteOps sqlite;
    static const PostgresOps postgres;
    return engine == Dialect::Engine::Postgres ? static_cast<const EngineOps &>(postgres) : sqlite;
}

// --- the embedded engine ---

void SqliteOps::copyDatabase(const Db &db, const QString &file) const
{
    const QString temp = partFile(file);
    QFile::remove(temp);
    try {
        db.exec(QStringLiteral("VACUUM INTO ?"), {temp});
    } catch (const DbError &) {
        QFile::remove(temp);
        throw;
    }
    renameIntoPlace(temp, file);
}

void SqliteOps::createLogin(const Db &db, const QString &name, const QString &password) const
{
    schema::insert(db, QStringLiteral("sysLogin"),
              {{QStringLiteral("loginName"), name}, {QStringLiteral("pwHash"), passwords::hash(password)}});
}

SqliteOps::FileKind SqliteOps::inspect(const QString &file)
{
    const QFileInfo info(file);
    if (!info.exists() && !info.isSymLink())
        return FileKind::Missing;
    if (info.isFile() && info.size() == 0) {
        // A log beside an empty file may hold the whole database: the engine reads it from there.
        const QFileInfo wal(file + QStringLiteral("-wal"));
        return !wal.exists() || wal.size() == 0 ? FileKind::Empty : FileKind::Sqlite;
    }
    QFile f(file);
    if (!info.isFile() || !f.open(QIODevice::ReadOnly))
        return FileKind::NotSqlite;
    static const QByteArray magic("SQLite format 3\0", 16);
    return f.read(16) == magic ? FileKind::Sqlite : FileKind::NotSqlite;
}

namespace {
template <class F> auto readOnly(const QString &file, F &&work)
{
    ConnectionSpec params;
    params.database = file;
    params.readOnly = true;
    return Db::withConnection(params, QStringLiteral("qorvel-inspect"), std::forward<F>(work));
}
} // namespace

QString SqliteOps::integrityProblems(const QString &file)
{
    try {
        return readOnly(file, [](Db &db) {
            QStringList found;
            QSqlQuery q = db.exec(QStringLiteral("PRAGMA integrity_check"));
            while (q.next())
                found << q.value(0).toString();
            return found == QStringList{QStringLiteral("ok")} ? QString() : found.join(QLatin1Char('\n'));
        });
    } catch (const DbError &e) {
        return e.text();
    }
}

namespace {
QString realPath(const QString &file)
{
    const QString real = QFileInfo(file).canonicalFilePath();
    return real.isEmpty() ? file : real;
}
} // namespace

void SqliteOps::checkFolderWritable(const QString &file)
{
    const QString folder = QFileInfo(realPath(file)).absolutePath();
    // The journal files live beside the database.
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".qorvel-write-check-XXXXXX")));
    if (!probe.open())
        throw DbError(QString::fromUtf8(texts::readOnlyFolder).arg(QDir::toNativeSeparators(folder),
                                                                 QDir::toNativeSeparators(file)));
}

void SqliteOps::checkWritable(const QString &file)
{
    checkFolderWritable(file);
    const QString real = realPath(file);
    if (!QFileInfo::exists(real))
        return;
    const int fd = ::open(QFile::encodeName(real).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        throw DbError(QString::fromUtf8(texts::readOnlyFile).arg(QDir::toNativeSeparators(file)));
    ::close(fd);
}

bool SqliteOps::isAdministrator(const QString &file, uid_t uid)
{
    if (uid == 0)
        return true;
    const QString real = QFileInfo(file).canonicalFilePath();
    return !real.isEmpty() && QFileInfo(real).ownerId() == uid;
}

bool SqliteOps::isAdministrator(const QString &file) { return isAdministrator(file, ::geteuid()); }

QString SqliteOps::verifyLogin(const Db &db, const QString &user, const QString &password)
{
    // A login that is no user of the database (any more) cannot log in.
    QSqlQuery q = db.exec(QStringLiteral("SELECT loginName, pwHash FROM sysLogin WHERE loginName=? AND dbAccess<>0"), {user});
    if (!q.next()) {
        passwords::verifyNothing(password);
        return {};
    }
    return passwords::verify(q.value(1).toString(), password) ? q.value(0).toString() : QString();
}

// --- a PostgreSQL server ---

void PostgresOps::copyDatabase(const Db &db, const QString &file) const
{
    const QSqlDatabase h = db.handle();
    const QString temp = partFile(file);
    QFile::remove(temp);
    QStringList args{QStringLiteral("-Fc"), QStringLiteral("-f"), temp};
    // The server the connection reached (of several, the primary it found).
    if (const QString address = db.serverAddress(); !address.isEmpty()) {
        args << QStringLiteral("-h") << address.section(QLatin1Char(':'), 0, -2) << QStringLiteral("-p")
             << address.section(QLatin1Char(':'), -1);
    } else {
        if (!h.hostName().isEmpty())
            args << QStringLiteral("-h") << h.hostName();
        if (h.port() > 0)
            args << QStringLiteral("-p") << QString::number(h.port());
    }
    if (!h.userName().isEmpty())
        args << QStringLiteral("-U") << h.userName();
    args << h.databaseName();
    QProcess dump;
    dump.start(QStringLiteral("pg_dump"), args);
    if (!dump.waitForFinished(-1) || dump.exitStatus() != QProcess::NormalExit || dump.exitCode() != 0) {
        QFile::remove(temp);
        throw DbError(QStringLiteral("数据库备份失败：") + QString::fromLocal8Bit(dump.readAllStandardError()) +
                      dump.errorString());
    }
    renameIntoPlace(temp, file);
}

void PostgresOps::createLogin(const Db &db, const QString &name, const QString &password) const
{
    // The server quotes the role name and the password itself.
    db.exec(QStringLiteral("SELECT qv_create_login(?, ?)"), {name, password});
}

void PostgresOps::endOtherSessions(const Db &db) const
{
    db.exec(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                           "WHERE datname = current_database() AND pid <> pg_backend_pid() ORDER BY pid"));
}

bool PostgresOps::databaseExists(const Db &tool, const QString &name)
{
    return !tool.scalar(QStringLiteral("SELECT 1 FROM pg_database WHERE datname = ?"), {name}).isNull();
}

namespace {
QString quotedName(const Db &db, const QString &name)
{
    return db.handle().driver()->escapeIdentifier(name, QSqlDriver::TableName);
}
} // namespace

void PostgresOps::createDatabase(const Db &tool, const QString &name)
{
    tool.execDdl(QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8' LC_COLLATE 'C' LC_CTYPE 'C'")
                     .arg(quotedName(tool, name)));
}

void PostgresOps::dropDatabase(const Db &tool, const QString &name)
{
    tool.execDdl(QStringLiteral("DROP DATABASE IF EXISTS ") + quotedName(tool, name));
}

QString PostgresOps::sessionUser(const Db &db)
{
    QSqlQuery q = db.exec(QStringLiteral(
        "SELECT session_user, r.rolsuper OR pg_get_userbyid(d.datdba) = session_user, "
        "pg_has_role(session_user, 'approle', 'MEMBER') "
        "FROM pg_roles r, pg_database d WHERE r.rolname = session_user AND d.datname = current_database()"));
    if (!q.next())
        return {};
    if (q.value(1).toBool())
        return QStringLiteral("dbo");
    // A login that is no user of the database (not a member of the application role) has no access.
    return q.value(2).toBool() ? q.value(0).toString() : QString();
}

// --- the administration: users and passwords ---

namespace {
const QString dboName = QStringLiteral("dbo");

// A connection of its own for the password change, with no after-connect step: the application role is
// not activated on it, so the change acts for the user's own login.
ConnectionSpec ownConnection(ConnectionSpec main, const QString &user, const QString &password)
{
    main.afterConnect.clear();
    main.readOnly = false;
    if (main.engine == Dialect::Engine::Postgres) {
        main.user = user;
        main.password = password;
    }
    return main;
}

const QString ownConnectionName = QStringLiteral("qorvel-password");
} // namespace

QStringList SqliteOps::databaseUsers(const Db &db) const
{
    QStringList out;
    for (const QVariant &v : db.column(QStringLiteral("SELECT loginName FROM sysLogin WHERE dbAccess<>0 AND "
                                                      "loginName<>? ORDER BY loginName"),
                                       {dboName}))
        out << v.toString();
    return out;
}

void SqliteOps::addLogin(const Db &db, const QString &name, const QString &password) const
{
    schema::insert(db, QStringLiteral("sysLogin"), {{QStringLiteral("loginName"), name},
                                           {QStringLiteral("pwHash"), passwords::hash(password)},
                                           {QStringLiteral("dbAccess"), 0}});
}

void SqliteOps::grantAccess(const Db &db, const QString &name) const
{
    if (db.run(QStringLiteral("UPDATE sysLogin SET dbAccess=1 WHERE loginName=? AND dbAccess=0"), {name}) != 1)
        throw DbError(QStringLiteral("用户%1已经是数据库的用户，或没有这个登录名。").arg(name));
}

void SqliteOps::revokeAccess(const Db &db, const QString &name) const
{
    db.run(QStringLiteral("UPDATE sysLogin SET dbAccess=0 WHERE loginName=?"), {name});
}

void SqliteOps::dropLogin(const Db &db, const QString &name) const
{
    db.run(QStringLiteral("DELETE FROM sysLogin WHERE loginName=?"), {name});
}

void SqliteOps::proveLogin(const ConnectionSpec &main, const QString &user, const QString &password) const
{
    ConnectionSpec params = ownConnection(main, user, password);
    params.readOnly = true;
    const QString proven = Db::withConnection(params, ownConnectionName,
                                              [&](Db &db) { return verifyLogin(db, user, password); });
    if (proven.isEmpty())
        throw DbError(QString::fromUtf8(texts::wrongLogin));
}

void SqliteOps::changePassword(const ConnectionSpec &main, const QString &user, const QString &oldPassword,
                               const QString &newPassword, const std::function<void(const Db &)> &alsoWithin) const
{
    proveLogin(main, user, oldPassword);
    Db::withConnection(ownConnection(main, user, oldPassword), ownConnectionName, [&](Db &db) {
        Transaction tx(db);
        if (db.run(QStringLiteral("UPDATE sysLogin SET pwHash=? WHERE loginName=? AND dbAccess<>0"),
                   {passwords::hash(newPassword), user}) != 1)
            throw DbError(QString::fromUtf8(texts::wrongLogin));
        if (alsoWithin)
            alsoWithin(db);
        tx.commit();
    });
}

// The embedded database's connections carry no password.
ConnectionSpec SqliteOps::withPassword(ConnectionSpec main, const QString &) const { return main; }

namespace {
// Runs the statement the server composes with format() from bound values: names and passwords are quoted
// by the server (%I, %L), never by us. Role statements cannot be prepared, so the composed text runs as it
// is.
void runComposed(const Db &db, const QString &format, const QVariantList &values)
{
    QStringList args;
    for (qsizetype i = 0; i < values.size(); ++i)
        args << QStringLiteral("CAST(? AS text)");
    const QString sql = db.scalar(QStringLiteral("SELECT format('%1', %2)").arg(format, args.join(QLatin1Char(','))),
                                  values)
                            .toString();
    db.execDdl(sql);
}

// The password as the server stores it (its SCRAM verifier), made by the client library, so that the
// password itself never appears in a statement the server might log.
QString serverPasswordHash(const Db &db, const QString &role, const QString &password)
{
    const QVariant h = db.handle().driver()->handle();
    // Without the client library's handle no verifier can be made, and the password itself is never sent.
    if (qstrcmp(h.typeName(), "pg_conn*") != 0 && qstrcmp(h.typeName(), "PGconn*") != 0)
        throw DbError(QStringLiteral("无法生成密码的加密形式，密码没有设置。请与系统管理员联系。"));
    PGconn *conn = *static_cast<PGconn *const *>(h.constData());
    char *hashed = PQencryptPasswordConn(conn, password.toUtf8().constData(), role.toUtf8().constData(), nullptr);
    if (!hashed)
        throw DbError(QStringLiteral("无法设置密码：") + QString::fromUtf8(PQerrorMessage(conn)));
    const QString out = QString::fromUtf8(hashed);
    PQfreemem(hashed);
    return out;
}
} // namespace

QStringList PostgresOps::databaseUsers(const Db &db) const
{
    // Users are the login roles that may switch to the application role; superusers and the owner of the
    // database are the administrator.
    QStringList out;
    for (const QVariant &v : db.column(QStringLiteral(
             "SELECT r.rolname::text FROM pg_roles r JOIN pg_auth_members m ON m.member = r.oid "
             "JOIN pg_roles a ON a.oid = m.roleid JOIN pg_database d ON d.datname = current_database() "
             "WHERE a.rolname = 'approle' AND r.rolcanlogin AND NOT r.rolsuper AND r.oid <> d.datdba "
             "ORDER BY 1")))
        out << v.toString();
    return out;
}

void PostgresOps::addLogin(const Db &db, const QString &name, const QString &password) const
{
    runComposed(db, QStringLiteral("CREATE ROLE %I LOGIN NOINHERIT PASSWORD %L"),
                {name, serverPasswordHash(db, name, password)});
}

void PostgresOps::grantAccess(const Db &db, const QString &name) const
{
    const QVariant member = db.scalar(
        QStringLiteral("SELECT pg_has_role(r.oid, 'approle', 'MEMBER') AND r.rolcanlogin FROM pg_roles r "
                       "WHERE r.rolname = CAST(? AS text)"),
        {name});
    if (member.isNull() || member.toBool())
        throw DbError(QStringLiteral("用户%1已经是数据库的用户，或没有这个登录名。").arg(name));
    runComposed(db, QStringLiteral("GRANT approle TO %I"), {name});
}

void PostgresOps::revokeAccess(const Db &db, const QString &name) const
{
    runComposed(db, QStringLiteral("REVOKE approle FROM %I"), {name});
}

void PostgresOps::dropLogin(const Db &db, const QString &name) const
{
    runComposed(db, QStringLiteral("DROP ROLE %I"), {name});
}

void PostgresOps::proveLogin(const ConnectionSpec &main, const QString &user, const QString &password) const
{
    try {
        Db::withConnection(ownConnection(main, user, password), ownConnectionName, [](Db &) {});
    } catch (const DbError &e) {
        // A wrong password is told as on the embedded engine, not in libpq's words.
        if (errortext::isCredentialRefusal(e.text()))
            throw DbError(QString::fromUtf8(texts::wrongLogin));
        throw;
    }
}

void PostgresOps::changePassword(const ConnectionSpec &main, const QString &user, const QString &oldPassword,
                                 const QString &newPassword, const std::function<void(const Db &)> &alsoWithin) const
{
    Db::withConnection(ownConnection(main, user, oldPassword), ownConnectionName, [&](Db &db) {
        // In a transaction of its own: a commit whose reply is lost is looked up, not told as not done.
        Transaction tx(db);
        runComposed(db, QStringLiteral("ALTER ROLE %I PASSWORD %L"), {user, serverPasswordHash(db, user, newPassword)});
        if (alsoWithin) {
            // The rest as the application role, as the program works (the role's own password changed first).
            db.execDdl(QStringLiteral("SET LOCAL ROLE approle"));
            alsoWithin(db);
        }
        tx.commit();
    });
}

ConnectionSpec PostgresOps::withPassword(ConnectionSpec main, const QString &password) const
{
    main.password = password;
    return main;
}
