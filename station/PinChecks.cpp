/*
 * Runs PIN checks on a fixed pool of worker threads fed by one shared queue. run adds a Job under
 * the lock, wakes one worker and blocks on the Job's promise. m_byAddress counts each address's
 * waiting and running checks. The destructor sets the stop flag, joins the workers and answers
 * every job still queued with false.
 */
#include "station/PinChecks.h"

#include <QThread>
#include <future>
#include <sys/resource.h>
#include <unistd.h>

namespace station {

// Shared through shared_ptr by the waiting caller and the worker, so the Job lives until whichever
// of them finishes last.
struct PinChecks::Job
{
    std::function<bool()> check;
    std::promise<bool> done;
};

PinChecks::PinChecks(int threads, int queueLimit, int perAddress) : m_perAddress(perAddress)
{
    // Zero or a negative count falls back to the processor's cores, and to at least one thread.
    const int n = threads > 0 ? threads : std::max(1, QThread::idealThreadCount());
    // Eight waiting per thread: a check waits at most some eight checks' time (about 1.2 s).
    m_queueLimit = size_t(queueLimit > 0 ? queueLimit : 8 * n);
    for (int i = 0; i < n; ++i)
        m_threads.emplace_back([this] { serve(); });
}

PinChecks::~PinChecks()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (std::thread &t : m_threads)
        t.join();
    for (const auto &job : m_queue)
        job->done.set_value(false);
}

PinChecks::Outcome PinChecks::run(const std::string &address, std::function<bool()> check)
{
    auto job = std::make_shared<Job>();
    job->check = std::move(check);
    std::future<bool> result = job->done.get_future();
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // The queue's bound is checked before the address's share, so a full queue answers Busy
        // even to an address within its share.
        if (m_stopping || m_queue.size() >= m_queueLimit)
            return Outcome::Busy;
        int &mine = m_byAddress[address];
        if (mine >= m_perAddress)
            return Outcome::AddressBusy;
        ++mine;
        m_queue.push_back(job);
    }
    m_wake.notify_one();
    // Runs on both the normal and the exception path. It erases an address at zero, so the map
    // holds only addresses with work.
    const auto done = [&] {
        std::lock_guard<std::mutex> lock(m_lock);
        if (--m_byAddress[address] <= 0)
            m_byAddress.erase(address);
    };
    try {
        // Rethrows any exception the check threw on the worker.
        const bool right = result.get();
        done();
        return right ? Outcome::Right : Outcome::Wrong;
    } catch (...) {
        done();
        throw;
    }
}

void PinChecks::serve()
{
    // On Linux a thread has a nice value of its own: the checks give way to the scans when both want the
    // processor.
    ::setpriority(PRIO_PROCESS, id_t(::gettid()), 10);
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            // Once stopping, a worker returns without taking more jobs; the destructor answers
            // those left in the queue.
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_stopping)
                return;
            job = m_queue.front();
            m_queue.pop_front();
        }
        try {
            job->done.set_value(job->check());
        } catch (...) {
            job->done.set_exception(std::current_exception());
        }
    }
}

} // namespace station
