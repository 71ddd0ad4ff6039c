#pragma once

#include "data/engine/Database.h"
#include "station/core/Figures.h"

#include <QByteArray>
#include <QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

class ChangeWatch;

namespace station { class FileWatch; }

namespace station {

// The workshop board: its figures worked out on a thread and a connection of their own, so that however long
// they take to read, a scan never waits for them. They are read again when the database changed (at most
// every 0.4 s) and at least every 30 s (the day, the pace); the answer is new only when they changed.
class Board
{
public:
    Board();
    ~Board();

    // Starts the thread on a connection like `db`'s.
    void start(const Db &db);
    // Wakes whoever waits for the board and tells him it is stopping.
    void stopWaiting();
    void stop();

    // Something was written: the figures are read again soon.
    void changed() { m_dirty = true; }
    // The figures as JSON (empty before they were first read).
    QByteArray json() const;
    // Waits up to `timeout` for figures newer than `seen`: them (and `seen` moves on), or nothing. False when
    // the board is stopping.
    bool next(quint64 &seen, std::chrono::seconds timeout, std::optional<QByteArray> &figures);

private:
    void tick();
    void compute();

    std::unique_ptr<QThread> m_thread;
    QObject *m_worker = nullptr; // lives on the board's thread
    Db m_db;                     // used on the board's thread only
    std::unique_ptr<ChangeWatch> m_watch;
    std::unique_ptr<FileWatch> m_file; // the embedded file the station opened
    QString m_alarm;                   // what the board says above its figures
    Pace m_pace;
    std::map<QString, Pace> m_deptPace;

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    QByteArray m_json;
    QByteArray m_content; // the figures without their time, to tell a change
    quint64 m_version = 0;
    std::atomic<bool> m_dirty{true};
    std::atomic<bool> m_stopping{false};
    qint64 m_lastCompute = 0;
    qint64 m_lastCheckpoint = 0;
};

} // namespace station
