// The shop-floor station under a workshop's load, on each configured engine: the benchmarks' generated
// factory (bench/BenchFactory.h's scale, its year ending yesterday, so that today starts empty), a real
// qorvel-station started on it as a workshop starts it (its ini, HTTPS on a port of its own), 300 workers on
// phones each recording a ticket every 10 seconds (each phone from an address of its own, over a kept TLS
// connection, after logging in with its PIN) and 5 boards following the server-sent events. From the 10th
// second the shift starts: 300 more workers log in within 30 s, each from an address of its own, and one
// address sends 40 wrong PINs at once, while the 300 go on scanning.
//
// Printed: the scans' answer times (median, 99th percentile), the time from a scan's answer to a board's
// receiving figures read after it, the service's largest resident memory, and the same recording called in
// process (the desk's action through station::recordScan) with the ratio of the two medians; for the shift
// start, the scans' times while it lasts and each login's answer time.
// QORVEL_STATION_SECONDS sets the length of the run (60 unless told); QORVEL_BENCH_SCANS a smaller factory.
#include "data/schema/Schema.h"
#include "station/core/Station.h"
#include "bench/BenchFactory.h"
#include "data/store/Passwords.h"
#include "production/PieceWork.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <httplib.h>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
QString s(const char *utf8) { return QString::fromUtf8(utf8); }

constexpr int workers = 300;
constexpr int boards = 5;
constexpr double everySeconds = 10;
constexpr int arriving = 300;          // the shift start's logins
constexpr qint64 arrivalFromMs = 10000, arrivalForMs = 30000;
constexpr int wrongAtOnce = 40;        // from one address, at the 15th second

struct Login
{
    double ms = 0;
    int status = 0;
};

qint64 wallMs() { return QDateTime::currentMSecsSinceEpoch(); }

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

struct Scan
{
    double ms = 0;      // answer time
    qint64 answered = 0; // wall clock, ms
    int status = 0;
};

struct BoardEvent
{
    qint64 arrived = 0; // wall clock, ms
    qint64 readAt = 0;  // when the station read those figures
};

QString iniFor(const QString &backend, const QString &dir)
{
    const QString path = QDir(dir).filePath(s("Revudov.ini"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    if (backend == QLatin1String("postgres"))
        f.write(QStringLiteral("[DB]\nProvider=QPSQL\nData Source=%1\nPort=%2\n")
                    .arg(qEnvironmentVariable("QORVEL_PG_HOST"), qEnvironmentVariable("QORVEL_PG_PORT"))
                    .toUtf8());
    else
        f.write(QStringLiteral("[DB]\nData Source=%1\n").arg(dir).toUtf8());
    return path;
}

Db openDirect(const QString &backend, const QString &dir)
{
    ConnectionSpec params;
    if (backend == QLatin1String("postgres")) {
        params.engine = Dialect::Engine::Postgres;
        params.host = qEnvironmentVariable("QORVEL_PG_HOST");
        params.port = qEnvironmentVariableIntValue("QORVEL_PG_PORT");
        params.database = s("qvsc");
    } else {
        params.database = QDir(dir).filePath(s("qvsc.db"));
    }
    return Db::open(params, s("bench-station-") + backend);
}

void dropServerDatabase()
{
    ConnectionSpec params;
    params.engine = Dialect::Engine::Postgres;
    params.host = qEnvironmentVariable("QORVEL_PG_HOST");
    params.port = qEnvironmentVariableIntValue("QORVEL_PG_PORT");
    params.database = s("postgres");
    Db::withConnection(params, s("bench-station-maintenance"), [](const Db &db) {
        db.execDdl(s("DROP DATABASE IF EXISTS qvsc WITH (FORCE)"));
        return 0;
    });
}

void run(const QString &backend)
{
    QTemporaryDir temporary;
    // QORVEL_STATION_FOLDER keeps the embedded factory for another run (generated once).
    const bool kept = backend == QLatin1String("sqlite") && qEnvironmentVariableIsSet("QORVEL_STATION_FOLDER");
    struct
    {
        QString folder;
        QString path() const { return folder; }
        QString filePath(const QString &name) const { return QDir(folder).filePath(name); }
    } dir{kept ? qEnvironmentVariable("QORVEL_STATION_FOLDER") : temporary.path()};
    const bool reuse = kept && QFile::exists(dir.filePath(s("qvsc.db")));
    QDir().mkpath(dir.path());
    const QString bin = QCoreApplication::applicationDirPath();
    if (backend == QLatin1String("postgres"))
        dropServerDatabase();
    const QString ini = iniFor(backend, dir.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(s("HOME"), dir.path());
    if (!reuse) {
        // The first start provides the database as the workshop's first start does.
        QProcess cli;
        cli.setProcessEnvironment(env);
        cli.start(bin + s("/qorvel-cli"), {s("--ini"), ini, s("station"), s("list"), s("--csv"), dir.filePath(s("none.csv"))});
        if (!cli.waitForFinished(120000) || cli.exitCode() != 0)
            qFatal("qorvel-cli: %s", cli.readAllStandardError().constData());
    }
    const QDate today = QDate::currentDate();
    std::vector<int> staff, bundles;
    std::vector<QString> names;
    double inMedian = 0, inP99 = 0;
    {
        Db db = openDirect(backend, dir.path());
        if (reuse) {
            // Today's work of the run before goes, so that every ticket can be recorded again.
            db.run(s("DELETE FROM datScan WHERE dateD >= ?"), {today});
            db.run(s("DELETE FROM staffPin"));
        } else {
            const factory::Scale scale = benchfactory::scale();
            std::fprintf(stderr, "generating %lld scans on %s...\n", static_cast<long long>(scale.scans), qPrintable(backend));
            factory::generate(Session{db, administratorLogin()}, scale, today.addDays(-1));
            db.execDdl(s("ANALYZE"));
        }
        if (db.dialect().engine() == Dialect::Engine::Sqlite)
            db.execDdl(s("PRAGMA wal_checkpoint(TRUNCATE)"));
        const Session office{db, administratorLogin()};
        for (const QVariant &dept : db.column(s("SELECT deptID FROM objDept")))
            station::setMayRecord(office, dept.toInt(), true);
        // One PIN for everyone (one hash: the office setting 300 PINs is not what is measured).
        const QString hash = passwords::hash(s("2468"), passwords::Cost::Pin);
        QSqlQuery w = db.exec(s("SELECT StaffID, StaffCode FROM objStaff WHERE Firedd = 0 AND StaffCode NOT IN "
                                "(SELECT StaffCode FROM objStaff GROUP BY StaffCode HAVING count(*) > 1) ORDER BY StaffID"));
        while (w.next() && int(staff.size()) < workers + arriving + 1) {
            staff.push_back(w.value(0).toInt());
            names.push_back(w.value(1).toString());
        }
        {
            Transaction tx(db);
            for (int id : staff)
                schema::insert(db, s("staffPin"), {{s("StaffID"), id}, {s("pinHash"), hash}});
            tx.commit();
        }
        // Step 1 of the open orders' bundles: a ticket each worker has not recorded today.
        QSqlQuery b = db.exec(s("SELECT b.bindID FROM datBind b JOIN objMake m ON m.MakeID = b.makeID AND m.stopp = 0 ORDER BY b.bindID"));
        while (b.next())
            bundles.push_back(b.value(0).toInt());
        // The same recording in process, for the worker left over: the desk's action as the station calls it.
        piecework::ScanDesk desk(office);
        const station::Worker me = station::current(db, staff.back());
        std::vector<double> times;
        for (int i = 0; i < 300; ++i) {
            const QString ticket = QStringLiteral("001%1").arg(bundles[size_t(i * 7) % bundles.size()], 7, 10, QLatin1Char('0'));
            const auto t0 = Clock::now();
            station::recordScan(desk, db, me, ticket, today);
            times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }
        inMedian = percentile(times, 0.5);
        inP99 = percentile(times, 0.99);
        staff.pop_back();
        names.pop_back();
        Db::remove(s("bench-station-") + backend);
    }

    QProcess station;
    station.setProcessEnvironment(env);
    station.setStandardErrorFile(qEnvironmentVariable("QORVEL_STATION_LOG", s("/dev/null")));
    station.start(bin + s("/qorvel-station"), {s("--ini"), ini, s("--listen"), s("127.0.0.1:0"), s("--redirect"), s("off"),
                                                s("--state"), dir.filePath(s("state"))});
    QByteArray banner;
    while (!banner.contains("token=") && station.waitForReadyRead(60000))
        banner += station.readAll();
    const auto port = QRegularExpression(s("https://127\\.0\\.0\\.1:(\\d+)/")).match(QString::fromUtf8(banner)).captured(1).toInt();
    const QString token = QRegularExpression(s("token=(\\w+)")).match(QString::fromUtf8(banner)).captured(1);
    if (!port)
        qFatal("qorvel-station did not start: %s", banner.constData());
    const qint64 pid = station.processId();

    std::atomic<bool> stop{false};
    std::atomic<long> maxRss{0};
    std::thread rss([&] {
        while (!stop) {
            QFile f(QStringLiteral("/proc/%1/status").arg(pid));
            if (f.open(QIODevice::ReadOnly))
                for (const QByteArray &line : f.readAll().split('\n'))
                    if (line.startsWith("VmRSS:"))
                        maxRss = std::max(maxRss.load(), line.mid(6).trimmed().split(' ').first().toLong());
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });

    std::mutex lock;
    std::vector<BoardEvent> events;
    std::vector<std::unique_ptr<httplib::SSLClient>> boardClients;
    std::vector<std::thread> boardThreads;
    for (int i = 0; i < boards; ++i) {
        auto client = std::make_unique<httplib::SSLClient>("127.0.0.1", port);
        client->enable_server_certificate_verification(false);
        client->set_read_timeout(120);
        httplib::SSLClient *c = client.get();
        boardClients.push_back(std::move(client));
        boardThreads.emplace_back([&, c] {
            std::string buffer;
            c->Get(("/api/v1/board/events?token=" + token.toStdString()).c_str(), [&](const char *data, size_t n) {
                buffer.append(data, n);
                for (size_t end; (end = buffer.find("\n\n")) != std::string::npos; buffer.erase(0, end + 2)) {
                    const std::string event = buffer.substr(0, end);
                    if (event.rfind("data: ", 0) != 0)
                        continue;
                    // Only the time the figures were read (a board's whole page is not what is measured here).
                    const size_t at = event.rfind("\"atMs\":");
                    if (at == std::string::npos)
                        continue;
                    std::lock_guard<std::mutex> g(lock);
                    events.push_back({wallMs(), std::atoll(event.c_str() + at + 7)});
                }
                return !stop;
            });
        });
    }

    const int seconds = qEnvironmentVariableIsSet("QORVEL_STATION_SECONDS") ? qEnvironmentVariableIntValue("QORVEL_STATION_SECONDS") : 60;
    std::vector<std::vector<Scan>> scans{size_t(workers)};
    std::atomic<int> ready{0}, failedLogins{0};
    std::atomic<qint64> start{0};
    std::vector<std::thread> phones;
    for (int i = 0; i < workers; ++i) {
        phones.emplace_back([&, i] {
            httplib::SSLClient c("127.0.0.1", port);
            c.enable_server_certificate_verification(false);
            c.set_keep_alive(true);
            c.set_tcp_nodelay(true); // as browsers do: a request's header and body are not held back by Nagle
            c.set_read_timeout(120);
            c.set_socket_options([i](int sock) {
                // Each phone comes from an address of its own, as phones on the workshop's network do.
                sockaddr_in a{};
                a.sin_family = AF_INET;
                a.sin_addr.s_addr = htonl((127u << 24) | (1u << 16) | (unsigned(1 + i / 250) << 8) | unsigned(1 + i % 250));
                ::bind(sock, reinterpret_cast<sockaddr *>(&a), sizeof a);
            });
            const QJsonObject login{{s("name"), names[size_t(i)]}, {s("pin"), s("2468")}};
            auto res = c.Post("/api/v1/login", QJsonDocument(login).toJson(QJsonDocument::Compact).toStdString(), "application/json");
            // 300 phones logging in at the same instant: those told to come back (503) do, as the page does.
            while (res && res->status == 503) {
                std::this_thread::sleep_for(std::chrono::seconds(std::max(1, std::atoi(res->get_header_value("Retry-After").c_str()))));
                res = c.Post("/api/v1/login", QJsonDocument(login).toJson(QJsonDocument::Compact).toStdString(), "application/json");
            }
            if (!res || res->status != 200) {
                std::fprintf(stderr, "login: %d %s\n", res ? res->status : int(res.error()), res ? res->body.c_str() : "");
                ++failedLogins;
                ++ready;
                return;
            }
            const std::string cookie = res->get_header_value("Set-Cookie").substr(0, res->get_header_value("Set-Cookie").find(';'));
            const std::string csrf = QJsonDocument::fromJson(QByteArray::fromStdString(res->body)).object().value(s("csrf")).toString().toStdString();
            const httplib::Headers headers{{"Cookie", cookie}, {"X-CSRF-Token", csrf}};
            ++ready;
            while (start == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const qint64 first = start + qint64(i) * qint64(everySeconds * 1000) / workers;
            for (int k = 0;; ++k) {
                const qint64 at = first + qint64(k) * qint64(everySeconds * 1000);
                if (at >= start + qint64(seconds) * 1000)
                    break;
                if (const qint64 wait = at - wallMs(); wait > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(wait));
                const int bundle = bundles[size_t(i + k * workers) % bundles.size()];
                const std::string body = "{\"ticket\":\"" + QStringLiteral("001%1").arg(bundle, 7, 10, QLatin1Char('0')).toStdString() + "\"}";
                const auto t0 = Clock::now();
                auto r = c.Post("/api/v1/scans", headers, body, "application/json");
                // A kept connection the station has closed meanwhile is opened again and the request sent
                // once more, as browsers do when nothing came back on a reused connection.
                if (!r && (r.error() == httplib::Error::Write || r.error() == httplib::Error::Read))
                    r = c.Post("/api/v1/scans", headers, body, "application/json");
                if (!r)
                    std::fprintf(stderr, "scan: %s\n", httplib::to_string(r.error()).c_str());
                const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
                scans[size_t(i)].push_back({ms, wallMs(), r ? r->status : 0});
                static std::atomic<int> told{0};
                if (r && r->status != 201 && told++ < 3)
                    std::fprintf(stderr, "refused %d: %s\n", r->status, r->body.c_str());
            }
        });
    }
    while (ready < workers)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    start = wallMs() + 1000;

    // The shift start: each arriving worker logs in once at his moment of the 30 s, from his own address
    // (the workers who scan log in again when the factory has fewer names than both together).
    const auto loginFrom = [&](unsigned address, const QString &name, const QString &pin) {
        httplib::SSLClient c("127.0.0.1", port);
        c.enable_server_certificate_verification(false);
        c.set_tcp_nodelay(true);
        c.set_read_timeout(120);
        c.set_socket_options([address](int sock) {
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(address);
            ::bind(sock, reinterpret_cast<sockaddr *>(&a), sizeof a);
        });
        const QJsonObject body{{s("name"), name}, {s("pin"), pin}};
        const auto t0 = Clock::now();
        auto r = c.Post("/api/v1/login", QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(), "application/json");
        return Login{std::chrono::duration<double, std::milli>(Clock::now() - t0).count(), r ? r->status : 0};
    };
    std::vector<Login> logins(arriving), wrong(wrongAtOnce);
    std::vector<std::thread> arrivals;
    for (int j = 0; j < arriving; ++j)
        arrivals.emplace_back([&, j] {
            const qint64 at = start + arrivalFromMs + qint64(j) * arrivalForMs / arriving;
            if (const qint64 wait = at - wallMs(); wait > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(wait));
            logins[size_t(j)] = loginFrom((127u << 24) | (2u << 16) | (unsigned(1 + j / 250) << 8) | unsigned(1 + j % 250),
                                          names[size_t(workers + j) % names.size()], s("2468"));
        });
    for (int j = 0; j < wrongAtOnce; ++j)
        arrivals.emplace_back([&, j] {
            if (const qint64 wait = start + 15000 - wallMs(); wait > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(wait));
            wrong[size_t(j)] = loginFrom((127u << 24) | (3u << 16) | 1u, names[size_t(j) % names.size()], s("0000"));
        });
    for (auto &t : phones)
        t.join();
    for (auto &t : arrivals)
        t.join();
    std::this_thread::sleep_for(std::chrono::seconds(2)); // the last figures reach the boards
    stop = true;
    for (auto &c : boardClients)
        c->stop();
    for (auto &t : boardThreads)
        t.join();
    rss.join();
    station.terminate();
    station.waitForFinished(20000);

    std::vector<double> times, duringShift;
    int refused = 0;
    std::vector<qint64> answered;
    for (const auto &list : scans)
        for (const Scan &x : list) {
            if (x.status != 201) {
                ++refused;
                continue;
            }
            times.push_back(x.ms);
            answered.push_back(x.answered);
            const qint64 sent = x.answered - qint64(x.ms);
            if (sent >= start + arrivalFromMs && sent <= start + arrivalFromMs + arrivalForMs + 2000)
                duringShift.push_back(x.ms);
        }
    std::vector<double> loginMs;
    int loggedIn = 0;
    for (const Login &l : logins) {
        loginMs.push_back(l.ms);
        loggedIn += l.status == 200;
    }
    std::map<int, int> wrongStatuses;
    double wrongMax = 0;
    for (const Login &l : wrong) {
        ++wrongStatuses[l.status];
        wrongMax = std::max(wrongMax, l.ms);
    }
    QStringList wrongText;
    for (const auto &[status, n] : wrongStatuses)
        wrongText << QStringLiteral("%1 x %2").arg(n).arg(status);
    // For each scan, the first board to receive figures read after its answer.
    std::sort(events.begin(), events.end(), [](const BoardEvent &a, const BoardEvent &b) { return a.readAt < b.readAt; });
    std::vector<qint64> soonest(events.size());
    for (size_t k = events.size(); k-- > 0;)
        soonest[k] = k + 1 < events.size() ? std::min(events[k].arrived, soonest[k + 1]) : events[k].arrived;
    std::vector<double> delays;
    int unseen = 0;
    for (qint64 a : answered) {
        const auto it = std::lower_bound(events.begin(), events.end(), a, [](const BoardEvent &e, qint64 v) { return e.readAt < v; });
        if (it == events.end())
            ++unseen;
        else
            delays.push_back(double(soonest[size_t(it - events.begin())] - a) / 1000.0);
    }
    const double median = percentile(times, 0.5), p99 = percentile(times, 0.99);
    const double rssMb = double(maxRss) / 1024.0;
    const auto mark = [](bool ok) { return ok ? "" : "  << MISSED"; };
    std::printf("\nqorvel-station on %s: %d workers, a ticket every %.0f s each, %d boards, %d s; %zu scans recorded, %d refused "
                "or failed, %d logins failed\n",
                qPrintable(backend), workers, everySeconds, boards, seconds, times.size(), refused, int(failedLogins));
    std::printf("  scan answered          median %6.2f ms   p99 %6.2f ms   max %6.2f ms   (targets 20 / 50 ms)%s\n", median, p99,
                percentile(times, 1.0), mark(median <= 20 && p99 <= 50));
    std::printf("  board after the scan   median %6.2f s    p99 %6.2f s    max %6.2f s    (target 1 s)%s%s\n", percentile(delays, 0.5),
                percentile(delays, 0.99), percentile(delays, 1.0), mark(percentile(delays, 1.0) <= 1.0),
                unseen ? qPrintable(QStringLiteral("  (%1 not seen)").arg(unseen)) : "");
    std::printf("  resident memory        %.0f MB at most (target 150 MB)%s\n", rssMb, mark(rssMb <= 150));
    std::printf("  the same action in process: median %.2f ms, p99 %.2f ms; station / in process: %.1fx\n", inMedian, inP99,
                inMedian > 0 ? median / inMedian : 0.0);
    const double shiftP99 = percentile(duringShift, 0.99), loginMax = percentile(loginMs, 1.0);
    std::printf("  shift start: %d logins in %lld s, %d answered 200\n", arriving, arrivalForMs / 1000, loggedIn);
    std::printf("    scans meanwhile      median %6.2f ms   p99 %6.2f ms   max %6.2f ms   (target p99 50 ms)%s\n",
                percentile(duringShift, 0.5), shiftP99, percentile(duringShift, 1.0), mark(shiftP99 <= 50));
    std::printf("    a login answered     median %6.0f ms   p99 %6.0f ms   max %6.0f ms   (target 2 s)%s%s\n",
                percentile(loginMs, 0.5), percentile(loginMs, 0.99), loginMax, mark(loginMax <= 2000 && loggedIn == arriving),
                loggedIn == arriving ? "" : "  (not all logged in)");
    std::printf("    40 wrong PINs at once from one address: %s, the slowest answered in %.0f ms\n", qPrintable(wrongText.join(QStringLiteral(", "))),
                wrongMax);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    // It takes no options: anything asked of it gets what it does, and no run of many minutes.
    if (app.arguments().size() > 1) {
        std::fprintf(stdout, "bench_station: the station under 300 phones and 5 boards, with a shift start of 300 logins in 30 s and 40 wrong PINs "
                             "at once from one address, on each configured engine "
                             "(sqlite; postgres when QORVEL_PG_HOST and QORVEL_PG_PORT are set).\n"
                             "It takes no options. QORVEL_STATION_SECONDS: length of the run (60; the shift start needs 45); "
                             "QORVEL_BENCH_SCANS: a smaller factory.\n");
        return app.arguments().contains(QStringLiteral("--help")) || app.arguments().contains(QStringLiteral("-h")) ? 0 : 2;
    }
    run(s("sqlite"));
    if (!qEnvironmentVariableIsEmpty("QORVEL_PG_HOST"))
        run(s("postgres"));
    return 0;
}
