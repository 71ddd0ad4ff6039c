#include "station/LoginLimit.h"
#include "station/PinChecks.h"
#include "station/Sessions.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <future>
#include <httplib.h>
#include <thread>
#include <vector>

// The station's parts that stand between the network and the database: the failed-login limit per address
// (on a clock of the test's own), the PIN checks' bounded threads and the phones' sessions kept across a
// restart.
class TestStationParts : public QObject
{
    Q_OBJECT

    static httplib::Request withCookie(const std::string &setCookie)
    {
        httplib::Request req;
        req.headers.emplace("Cookie", setCookie.substr(0, setCookie.find(';')));
        return req;
    }

private slots:
    // Failures younger than the window count, older ones are forgotten; a refusal says how long to wait;
    // a successful login gives its count back; other addresses are not touched.
    void window()
    {
        const qint64 window = 15 * 60 * 1000;
        LoginLimit limit(20, window);
        const std::string phone = "10.0.0.7";
        qint64 t = 1'000'000;
        for (int i = 0; i < 20; ++i)
            QCOMPARE(limit.begin(phone, t + i * 1000), 0);
        // The 21st within the window: refused until the first failure is a window old.
        QCOMPARE(limit.begin(phone, t + 60'000), window - 60'000);
        QCOMPARE(limit.begin(phone, t + window - 1), qint64(1));
        QCOMPARE(limit.begin("10.0.0.8", t + 60'000), 0);
        // A window after the first failure, the first is forgotten and one attempt is let through.
        QCOMPARE(limit.begin(phone, t + window), 0);
        QVERIFY(limit.begin(phone, t + window) > 0);
        QCOMPARE(limit.counted(phone, t + window), 20);
        // Long after: all forgotten.
        QCOMPARE(limit.counted(phone, t + 3 * window), 0);
        // A success gives its attempt back: twenty good logins in a row never lock an address out.
        t += 10 * window;
        for (int i = 0; i < 40; ++i) {
            QCOMPARE(limit.begin(phone, t + i), 0);
            limit.succeeded(phone, t + i);
        }
        QCOMPARE(limit.counted(phone, t + 40), 0);
    }

    // Attempts sent together count as they begin, before any of them is checked: of 40 at once, 20 pass.
    void parallelAttempts()
    {
        LoginLimit limit(20, 15 * 60 * 1000);
        std::atomic<int> passed{0};
        std::vector<std::thread> phones;
        for (int i = 0; i < 40; ++i)
            phones.emplace_back([&] {
                if (limit.begin("10.0.0.9", 5000) == 0)
                    ++passed;
            });
        for (auto &p : phones)
            p.join();
        QCOMPARE(passed.load(), 20);
    }

    // One thread busy and two checks waiting: a fourth is turned away at once, not queued; the waiting ones
    // are checked once the thread is free, and the pool takes work again. One address never has more than
    // its share waiting or running.
    void pinChecksBounded()
    {
        using Outcome = station::PinChecks::Outcome;
        station::PinChecks pins(1, 2, 2);
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::atomic<int> started{0};
        const auto slowCheck = [&] {
            ++started;
            released.wait();
            return true;
        };
        std::vector<std::future<Outcome>> waiting;
        waiting.push_back(std::async(std::launch::async, [&] { return pins.run("10.0.0.1", slowCheck); }));
        QTRY_COMPARE(started.load(), 1);
        waiting.push_back(std::async(std::launch::async, [&] { return pins.run("10.0.0.1", slowCheck); }));
        QTest::qWait(50);
        QCOMPARE(pins.run("10.0.0.1", [] { return true; }), Outcome::AddressBusy);
        waiting.push_back(std::async(std::launch::async, [&] { return pins.run("10.0.0.2", slowCheck); }));
        QTest::qWait(50); // both queued behind the first
        QCOMPARE(pins.run("10.0.0.3", [] { return true; }), Outcome::Busy);
        release.set_value();
        for (auto &w : waiting)
            QCOMPARE(w.get(), Outcome::Right);
        QCOMPARE(pins.run("10.0.0.1", [] { return false; }), Outcome::Wrong);
    }

    // A station restarted takes its phones' sessions up again from the state folder: the same cookie finds
    // the same worker, PIN and CSRF token. The file holds no cookie token; a session logged out, or idle past
    // a shift, does not come back; a damaged file only logs the phones out.
    void sessionsSurviveRestart()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("sessions.json"));
        std::string cookie, other;
        QByteArray csrf;
        {
            station::Sessions sessions(file);
            auto [c, session] = sessions.open(7, QStringLiteral("王小明"), "stamp7");
            cookie = c;
            csrf = session->csrf;
            other = sessions.open(8, QStringLiteral("李四"), "stamp8").first;
        }
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray stored = f.readAll();
        f.close();
        const std::string token = cookie.substr(4, cookie.find(';') - 4);
        QVERIFY(!stored.contains(QByteArray::fromStdString(token)));
        QCOMPARE(int(f.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther)), 0);
        {
            station::Sessions sessions(file);
            const auto found = sessions.find(withCookie(cookie));
            QVERIFY(found);
            QCOMPARE(found->staffId, 7);
            QCOMPARE(found->name, QStringLiteral("王小明"));
            QCOMPARE(found->pinStamp, QByteArray("stamp7"));
            QCOMPARE(found->csrf, csrf);
            QVERIFY(!sessions.find(withCookie("qvs=forged")));
            sessions.close(withCookie(other));
        }
        {
            station::Sessions sessions(file);
            QVERIFY(sessions.find(withCookie(cookie)));
            QVERIFY(!sessions.find(withCookie(other)));
        }
        // Idle past a shift while the station was down.
        QVERIFY(f.open(QIODevice::ReadOnly));
        QByteArray text = f.readAll();
        f.close();
        const QByteArray seen = QDateTime::currentDateTime().toString(Qt::ISODate).left(13).toLatin1();
        QVERIFY(text.contains(seen));
        text.replace(seen, QDateTime::currentDateTime().addSecs(-13 * 3600).toString(Qt::ISODate).left(13).toLatin1());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
        f.close();
        QCOMPARE(station::Sessions(file).count(), size_t(0));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("{\"sessions\": [{\"key\": 5");
        f.close();
        QCOMPARE(station::Sessions(file).count(), size_t(0));
    }
};

QTEST_GUILESS_MAIN(TestStationParts)
#include "tst_stationparts.moc"
