#include "station/LoginLimit.h"

#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

// The station's failed-login limit per address, on a clock of the test's own.
class TestLoginLimit : public QObject
{
    Q_OBJECT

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
};

QTEST_GUILESS_MAIN(TestLoginLimit)
#include "tst_loginlimit.moc"
