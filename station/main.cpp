// qorvel-station: the shop-floor HTTPS service. Started like qorvel-cli (the same ini, start-up and login),
// then serves until it is stopped (SIGTERM or SIGINT).

#include "data/audit/Audit.h"
#include "data/session/CommandLine.h"
#include "data/session/Connect.h"
#include "data/export/CheckedSaveFile.h"
#include "data/session/IniFile.h"
#include "data/session/Workspace.h"
#include "station/Service.h"
#include "station/Tls.h"
#include "station/core/Station.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHostInfo>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTextStream>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Turns a UTF-8 literal into a QString, so the Chinese texts below come out intact.
QString s(const char *utf8) { return QString::fromUtf8(utf8); }

// The two ends of a socket pair: the signal handler writes to [1] and a QSocketNotifier in main
// watches [0]. Both stay -1 until the socketpair call in main, and that call comes before the
// handlers are installed.
int signalPipe[2] = {-1, -1};
// Runs inside the signal handler, so it only writes one byte. The notifier then calls quit from
// the event loop, outside the handler. A failed write is ignored.
void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &c, 1);
}

// Printed to stdout for --help (exit 0), and to stderr after the parser's error text (exit 2).
QString usage()
{
    return s("用法: qorvel-station [--db 文件 | --ini 文件] [--user 用户名 --password-file 文件]\n"
             "                     [--listen 地址:端口] [--redirect 地址:端口 | --redirect off]\n"
             "                     [--cert 文件 --key 文件] [--state 文件夹]\n\n"
             "  --listen    HTTPS的地址和端口（缺省 0.0.0.0:8443；端口0由系统选）\n"
             "  --redirect  只把浏览器转到HTTPS的普通HTTP端口（缺省 0.0.0.0:8080；off 不开）\n"
             "  --cert/--key  PEM格式的证书和私钥；不给时用状态文件夹中自己生成的证书\n"
             "  --state     证书、看板链接和手机登录状态所在的文件夹（缺省 ~/.local/share/qorvel/station）\n"
             "这些也可写在配置文件的 [Station] 节：Listen、Redirect、Cert、Key、StateDir、User、PasswordFile。\n"
             "以管理员登录（不给 --user 时，以数据库文件所有者的操作系统账户登录，如同“我是系统管理员”）。\n");
}

// Splits at the last colon, so a bracketed IPv6 address works: "[::1]:8443" gives host "::1" and
// port 8443. With no colon, an empty host (":8443") or a port that is not a number from 0 to
// 65535, it returns false. Port 0 passes, and the system then picks the port.
bool splitAddress(const QString &text, QString &host, int &port)
{
    const int colon = int(text.lastIndexOf(QLatin1Char(':')));
    if (colon <= 0)
        return false;
    bool ok = false;
    port = text.mid(colon + 1).toInt(&ok);
    host = text.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    return ok && port >= 0 && port <= 65535 && !host.isEmpty();
}

// Reuses the token kept in the state folder when the trimmed text has at least 16 characters.
// Otherwise it makes 6 random 32-bit words from the system generator, which give 24 bytes and 48
// hex characters. It saves them readable by the owner alone and throws when the file cannot be
// written.
QString boardToken(const QString &stateDir)
{
    const QString file = QDir(stateDir).filePath(QStringLiteral("board-token"));
    QFile f(file);
    if (f.open(QIODevice::ReadOnly)) {
        const QString token = QString::fromLatin1(f.readAll()).trimmed();
        if (token.size() >= 16)
            return token;
    }
    quint32 words[6];
    QRandomGenerator::system()->fillRange(words);
    const QByteArray token = QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex();
    CheckedSaveFile out(file);
    // The count to write is the token plus its newline. Nothing replaces the file unless commit
    // succeeds.
    if (!out.open(QIODevice::WriteOnly) || !out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        out.write(token + '\n') != token.size() + 1 || !out.commit())
        throw std::runtime_error(s("无法写入“%1”：%2").arg(file, out.errorString()).toStdString());
    return QString::fromLatin1(token);
}

} // namespace

// Reads the options and the ini, prepares TLS and the state folder, connects and checks the
// administrator's login, then serves until SIGTERM or SIGINT. Errors before serving give exit 2
// for bad usage and 1 for the rest.
int main(int argc, char **argv)
{
    // A phone or a board that goes away while it is sent something must not end the service.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qorvel"));
    QCoreApplication::setOrganizationName(QStringLiteral("qorvel"));
    // Set before anything is written, so each audit entry names the station as its front end.
    audit::setFrontEnd(audit::FrontEnd::Station);
    QTextStream out(stdout), err(stderr);

    cmdline::Options o;
    try {
        o = cmdline::Grammar{{QStringLiteral("--db"), QStringLiteral("--ini"), QStringLiteral("--user"), QStringLiteral("--password-file"),
                                      QStringLiteral("--listen"), QStringLiteral("--redirect"), QStringLiteral("--cert"), QStringLiteral("--key"),
                                      QStringLiteral("--state"), QStringLiteral("--pages")},
                           {},
                           {QStringLiteral("--help"), QStringLiteral("-h")},
                           cmdline::Grammar::Words::Refused}
                .parse(app.arguments().mid(1));
    } catch (const cmdline::UsageError &e) {
        err << e.text << Qt::endl << usage();
        return 2;
    }
    if (o.flag(QStringLiteral("--help")) || o.flag(QStringLiteral("-h"))) {
        out << usage();
        return 0;
    }
    // The two ways of naming the database exclude each other.
    if (o.has(QStringLiteral("--db")) && o.has(QStringLiteral("--ini"))) {
        err << s("--db 与 --ini 只能给一个。") << Qt::endl;
        return 2;
    }
    // Only catches a half pair on the command line. A half pair from the ini is refused further
    // on, inside the try block.
    if (o.has(QStringLiteral("--cert")) != o.has(QStringLiteral("--key"))) {
        err << s("--cert 与 --key 要一起给出。") << Qt::endl;
        return 2;
    }

    startup::Target target{o.optional(QStringLiteral("--ini")), o.optional(QStringLiteral("--db")), QString(), QString()};
    // --ini names the file to read. With neither --ini nor --db, the user's default file and the
    // system file are read.
    const IniFile ini = !target.iniPath.isEmpty() ? IniFile(target.iniPath)
                        : target.dbFile.isEmpty() ? IniFile(IniFile::defaultPath(), IniFile::systemPath())
                                                  : IniFile(QString());
    // A non-empty command-line value wins, then the key in the ini's [Station] section, then the
    // fallback.
    const auto setting = [&](const char *option, const char *key, const QString &fallback) {
        const QString given = o.optional(QLatin1String(option));
        return !given.isEmpty() ? given : ini.value(QStringLiteral("Station"), QLatin1String(key), fallback);
    };

    // A server login (the administrator's) from the command line or the ini; none: the operating-system
    // account that owns the embedded database file.
    target.user = setting("--user", "User", {});
    target.passwordFile = setting("--password-file", "PasswordFile", {});

    station::Config config;
    const QString listen = setting("--listen", "Listen", QStringLiteral("0.0.0.0:8443"));
    if (!splitAddress(listen, config.listening.host, config.listening.port)) {
        err << s("--listen 要写成 地址:端口，如 0.0.0.0:8443。") << Qt::endl;
        return 2;
    }
    const QString redirect = setting("--redirect", "Redirect", QStringLiteral("0.0.0.0:8080"));
    if (redirect == QLatin1String("off")) {
        // -1 means no plain HTTP listener; only a port above 0 is reported as open.
        config.listening.redirectPort = -1;
    } else if (!splitAddress(redirect, config.listening.redirectHost, config.listening.redirectPort)) {
        err << s("--redirect 要写成 地址:端口，或 off。") << Qt::endl;
        return 2;
    }
    const QString stateDir = setting("--state", "StateDir",
                                     QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath(QStringLiteral("qorvel/station")));
    // Taken from the command line alone; it has no ini key.
    config.pagesDir = o.optional(QStringLiteral("--pages"));

    try {
        tls::Files files;
        const QString cert = setting("--cert", "Cert", {}), key = setting("--key", "Key", {});
        if (!cert.isEmpty() || !key.isEmpty()) {
            if (cert.isEmpty() || key.isEmpty())
                throw std::runtime_error(s("配置文件的 Cert 与 Key 要一起给出。").toStdString());
            files = tls::given(cert, key);
        } else {
            // Without given files, a certificate named for this host is made or reused in the
            // state folder; files.made tells which.
            files = tls::selfSigned(stateDir, QHostInfo::localHostName());
        }
        config.listening.certFile = files.cert;
        config.listening.keyFile = files.key;
        if (!QDir().mkpath(stateDir))
            throw std::runtime_error(s("无法建立文件夹“%1”。").arg(stateDir).toStdString());
        config.boardToken = boardToken(stateDir);
        config.sessionsFile = QDir(stateDir).filePath(QStringLiteral("sessions.json"));

        Workspace ws;
        // The backend stays alive until the try block ends, which lasts as long as the service.
        const std::unique_ptr<LoginBackend> backend = startup::connect(ws, target);
        // Refuses any login that is not the administrator's with DbError, exit 1, before the
        // service starts.
        station::checkServiceLogin(ws.login);
        station::Service service(ws.session(), config);
        service.start();

        const QString &listenHost = config.listening.host;
        const QString host = listenHost == QLatin1String("0.0.0.0") || listenHost == QLatin1String("::") ? QHostInfo::localHostName() : listenHost;
        const QString base = QStringLiteral("https://%1:%2").arg(host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host).arg(service.port());
        out << s("qorvel-station 在 %1/ 上服务（%2:%3）").arg(base, listenHost).arg(service.port());
        if (service.redirectPort() > 0)
            out << s("，普通HTTP端口 %1 只转到HTTPS").arg(service.redirectPort());
        out << Qt::endl
            << s("证书：%1%2").arg(files.cert, files.made ? s("（本次生成的自签名证书）") : QString()) << Qt::endl
            << s("证书指纹（SHA-256）：%1").arg(files.fingerprint) << Qt::endl
            << s("看板链接：%1/board?token=%2").arg(base, config.boardToken) << Qt::endl;
        // Which server it works on (of several: the primary it found; it follows a promoted standby).
        if (const QString server = ws.dc.mainDb.serverAddress(); !server.isEmpty())
            out << s("数据库：主服务器 %1（%2）").arg(server, ws.dc.mainDb.params().host) << Qt::endl;
        else
            out << s("数据库：%1").arg(ws.dc.mainDb.databaseFile()) << Qt::endl;
        // Without a department that records, every scan would be refused, so the operator is
        // warned at start.
        if (station::recordingDepartments(ws.dc.mainDb) == 0)
            out << s("注意：") << station::noDepartmentRecords() << Qt::endl;

        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
            throw std::runtime_error("socketpair");
        // The byte is never read: the first one makes the notifier fire, and a single quit ends
        // the loop.
        QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
        QObject::connect(&notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
        std::signal(SIGTERM, onSignal);
        std::signal(SIGINT, onSignal);
        const int status = app.exec();
        // The service is stopped only after the loop has returned from the signal.
        service.stop();
        out << s("qorvel-station 已停止。") << Qt::endl;
        return status;
    } catch (const cmdline::UsageError &e) {
        err << e.text << Qt::endl;
        return 2;
    } catch (const DbError &e) {
        err << e.text() << Qt::endl;
        return 1;
    } catch (const std::exception &e) {
        err << QString::fromUtf8(e.what()) << Qt::endl;
        return 1;
    }
}
