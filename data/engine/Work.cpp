/*
 * State leaves Running at most once, by compare-and-swap, so cancel and commit race atomically;
 * the stopper is set and called under one lock.
 */
#include "data/engine/Work.h"

bool WorkProgress::requestCancel()
{
    int running = Running;
    if (!m_state.compare_exchange_strong(running, Cancelled))
        return running == Cancelled;
    const std::lock_guard<std::mutex> lock(m_lock);
    if (m_stop)
        m_stop();
    return true;
}

void WorkProgress::check() const
{
    if (m_state == Cancelled)
        throw WorkCancelled();
}

void WorkProgress::commit()
{
    int running = Running;
    if (!m_state.compare_exchange_strong(running, Committed) && running == Cancelled)
        throw WorkCancelled();
}

void WorkProgress::setStopper(std::function<void()> stop)
{
    const std::lock_guard<std::mutex> lock(m_lock);
    // Clearing never throws; a stopper set under the lock cannot miss a cancel's call.
    if (stop && m_state == Cancelled)
        throw WorkCancelled();
    m_stop = std::move(stop);
}
