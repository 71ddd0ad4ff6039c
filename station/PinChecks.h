#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace station {

// The PIN checks' own threads: a check spends some 150 ms of the processor on purpose, and a shift logging
// in together must hold up neither the scans (the database's thread does no check) nor one another past a
// bound. As many threads as the processor has cores, each at a lower priority than the scans' threads, and a
// bounded queue: past it a login is told to come back (the caller answers 503). One address has at most
// `perAddress` checks waiting or running, so that one device sending logins in parallel cannot fill the
// queue for everybody else. Thread-safe.
class PinChecks
{
public:
    enum class Outcome { Right, Wrong, Busy, AddressBusy };

    // `threads` 0: the processor's cores; `queueLimit` 0: eight per thread.
    explicit PinChecks(int threads = 0, int queueLimit = 0, int perAddress = 2);
    ~PinChecks();

    // Runs `check` for `address` on one of the threads and waits for it; Busy when the queue is full,
    // AddressBusy when the address already has its share waiting or running.
    Outcome run(const std::string &address, std::function<bool()> check);

private:
    struct Job;
    void serve();

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::shared_ptr<Job>> m_queue;
    size_t m_queueLimit = 0;
    int m_perAddress = 2;
    std::map<std::string, int> m_byAddress;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

} // namespace station
