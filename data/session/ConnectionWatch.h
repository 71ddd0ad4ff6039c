#pragma once

#include "data/engine/Database.h"

#include <QObject>
#include <QTimer>
#include <memory>
#include <thread>

// Keeps an eye on a connection between the user's actions: when the server closes it (it went away, or a
// standby was promoted and the old primary is gone), the connection is marked lost at once and is opened
// again as soon as a server that takes writes answers (of several: whichever is the primary now), without
// waiting for the user's next action. Whether one answers is tried on a thread of its own, so that a server
// that stays silent never holds up the windows; the connection itself is opened again on its own thread.
// Nothing is done while the connection is inside a transaction.
class ConnectionWatch : public QObject
{
    Q_OBJECT
public:
    explicit ConnectionWatch(Db db, QObject *parent = nullptr, int intervalMs = 1000);
    ~ConnectionWatch() override;

    // Looks once now (what the timer does).
    void check();

signals:
    // The connection was found closed: it will be opened again when a server answers.
    void lost();
    // It is open again, on the server `address` (host:port).
    void reconnected(const QString &address);

private:
    void probeDone(bool answered);

    Db m_db;
    QTimer m_timer;
    std::thread m_probe;
    bool m_probing = false;
    bool m_told = false; // lost() was emitted and reconnected() not yet
};
