#pragma once

#include "data/engine/DbError.h"

#include <QString>
#include <QtGlobal>
#include <atomic>
#include <functional>
#include <mutex>

// Work stopped on the user's request (取消) before it changed anything: what it had written is gone.
class WorkCancelled : public DbError
{
public:
    WorkCancelled() : DbError(QStringLiteral("已取消，没有做任何改动。")) {}
};

// What long work (a read, an export, a backup or restore) tells the window that waits for it, and hears
// from it, across threads. The work counts its steps, looks at check() between them, and names what stops
// the step it is in (a statement on the engine, a child program). Work that writes passes a point after
// which it goes to its end (commit()): a request to stop that comes first makes commit() throw, one that
// comes later is refused.
class WorkProgress
{
public:
    std::atomic<qint64> done{0};
    std::atomic<qint64> total{0}; // 0 while the amount is not known

    // The window: asks the work to stop and stops its current step. False when the work is past its point
    // of no return (it goes on to its end).
    bool requestCancel();
    bool cancelRequested() const { return m_state == Cancelled; }
    bool pastReturn() const { return m_state == Committed; }

    // The work: throws WorkCancelled when it was asked to stop.
    void check() const;
    // The work: from here on it cannot be stopped. Throws WorkCancelled when it was asked to stop before.
    void commit();
    // The work: what stops the step it runs now, or null when nothing needs stopping. Throws WorkCancelled
    // (nothing set) when it was asked to stop already.
    void setStopper(std::function<void()> stop);

private:
    enum State { Running, Cancelled, Committed };
    std::atomic<int> m_state{Running};
    std::mutex m_lock;
    std::function<void()> m_stop;
};

// The stopper of the scope's step, cleared when the scope ends (however it ends), before what it stops goes.
class StopperScope
{
public:
    StopperScope(WorkProgress &progress, std::function<void()> stop) : m_progress(progress) { progress.setStopper(std::move(stop)); }
    ~StopperScope() { m_progress.setStopper({}); }
    StopperScope(const StopperScope &) = delete;
    StopperScope &operator=(const StopperScope &) = delete;

private:
    WorkProgress &m_progress;
};
