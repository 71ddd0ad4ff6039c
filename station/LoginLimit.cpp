/*
 * Keeps, for each address, a deque of attempt times in milliseconds, oldest first, all under one
 * mutex. begin counts an attempt or refuses it, succeeded removes the entry its begin added, and
 * counted reads the count after old entries expire.
 */
#include "station/LoginLimit.h"

#include <algorithm>

void LoginLimit::dropOld(std::deque<qint64> &attempts, qint64 nowMs) const
{
    // Oldest first: an attempt leaves the window once it is older than the window.
    while (!attempts.empty() && nowMs - attempts.front() >= m_window)
        attempts.pop_front();
}

qint64 LoginLimit::begin(const std::string &address, qint64 nowMs)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Pruning runs only once the map passes 10,000 addresses.
    if (m_attempts.size() > 10000) // forget addresses with nothing in the window
        for (auto it = m_attempts.begin(); it != m_attempts.end();) {
            dropOld(it->second, nowMs);
            it = it->second.empty() ? m_attempts.erase(it) : std::next(it);
        }
    auto &attempts = m_attempts[address];
    dropOld(attempts, nowMs);
    if (int(attempts.size()) >= m_limit)
        return std::max<qint64>(1, m_window - (nowMs - attempts.front()));
    attempts.push_back(nowMs);
    return 0;
}

void LoginLimit::succeeded(const std::string &address, qint64 beganMs)
{
    std::lock_guard<std::mutex> lock(m_lock);
    const auto found = m_attempts.find(address);
    if (found == m_attempts.end())
        return;
    auto &attempts = found->second;
    // Matches the first entry with that time. Two attempts begun in the same millisecond hold
    // equal values, so removing either leaves the same count.
    const auto at = std::find(attempts.begin(), attempts.end(), beganMs);
    if (at != attempts.end())
        attempts.erase(at);
}

int LoginLimit::counted(const std::string &address, qint64 nowMs)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // An unknown address gets an empty entry here; begin's pruning removes it later.
    auto &attempts = m_attempts[address];
    dropOld(attempts, nowMs);
    return int(attempts.size());
}
