/*
 * Watches a shared Db from a timer: check marks it lost when the dialect reports the server closed
 * it, emits lost once, then starts a thread that tries a fresh connection and posts its answer
 * back through a queued call. probeDone, on the object's own thread, then reopens the shared Db.
 * m_probing keeps one probe at a time, and m_told pairs each lost with one reconnected.
 */
#include "data/session/ConnectionWatch.h"

#include "data/engine/DbError.h"

#include <QMetaObject>
#include <QThread>
#include <atomic>

namespace {
// Shared by every watch in the process, so each probe connection gets a distinct name.
std::atomic<int> probeCounter{0};
}

ConnectionWatch::ConnectionWatch(Db db, QObject *parent, int intervalMs) : QObject(parent), m_db(std::move(db))
{
    connect(&m_timer, &QTimer::timeout, this, &ConnectionWatch::check);
    m_timer.start(intervalMs);
}

ConnectionWatch::~ConnectionWatch()
{
    m_timer.stop();
    if (m_probe.joinable())
        m_probe.join();
}

void ConnectionWatch::check()
{
    // A pending probe or an open transaction skips this look; the timer tries again later.
    if (!m_db.isValid() || m_probing || m_db.inTransaction())
        return;
    if (!m_db.isLost()) {
        if (m_told) {
            // Opened again meanwhile by the user's own action.
            m_told = false;
            emit reconnected(m_db.serverAddress());
        }
        if (!m_db.dialect().closedByServer(m_db.handle()))
            return;
        m_db.markLost();
    }
    if (!m_told) {
        m_told = true;
        emit lost();
    }
    // Whether a server that takes writes answers, on a connection of the probe's own, on its own thread.
    ConnectionSpec params = m_db.params();
    params.afterConnect.clear();
    // The three-second connect timeout is put first so a silent server ends the probe quickly;
    // afterConnect is cleared because the probe only has to connect.
    params.options = QStringLiteral("connect_timeout=3") + (params.options.isEmpty() ? QString() : QLatin1Char(';') + params.options);
    const QString name = QStringLiteral("qorvel-watch-%1").arg(++probeCounter);
    // The previous probe has already reported, since m_probing is false, so this join does not
    // wait long.
    if (m_probe.joinable())
        m_probe.join();
    m_probing = true;
    m_probe = std::thread([this, params, name] {
        bool answered = false;
        try {
            Db::withConnection(params, name, [](Db &) { return 0; });
            answered = true;
        } catch (const std::exception &) {
        }
        QMetaObject::invokeMethod(this, [this, answered] { probeDone(answered); }, Qt::QueuedConnection);
    });
}

void ConnectionWatch::probeDone(bool answered)
{
    m_probing = false;
    // Rechecked here because the state may have changed while the probe ran, for example the
    // connection reopened by the user's own action.
    if (!answered || m_db.inTransaction() || !m_db.isLost())
        return;
    try {
        m_db.reconnect();
    } catch (const DbError &) {
        return; // tried again at the next look
    }
    m_told = false;
    emit reconnected(m_db.serverAddress());
}
