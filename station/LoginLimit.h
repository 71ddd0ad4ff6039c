#pragma once

#include <QtGlobal>

#include <deque>
#include <map>
#include <mutex>
#include <string>

// Failed logins per address: at most `limit` within `windowMs`. An attempt is counted when it begins,
// before its PIN is checked, so that requests sent together cannot all reach the check; a login that
// succeeds gives its count back, one that fails keeps it. Thread-safe.
class LoginLimit
{
public:
    LoginLimit(int limit, qint64 windowMs) : m_limit(limit), m_window(windowMs) {}

    // Counts an attempt from `address` at `nowMs` and returns 0, or refuses it and returns how many
    // milliseconds until the oldest counted attempt leaves the window.
    qint64 begin(const std::string &address, qint64 nowMs);
    // The attempt begun at `beganMs` succeeded: it no longer counts.
    void succeeded(const std::string &address, qint64 beganMs);
    // How many attempts from `address` count at `nowMs`.
    int counted(const std::string &address, qint64 nowMs);

private:
    void dropOld(std::deque<qint64> &attempts, qint64 nowMs) const;

    const int m_limit;
    const qint64 m_window;
    std::mutex m_lock;
    std::map<std::string, std::deque<qint64>> m_attempts;
};
