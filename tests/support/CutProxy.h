#pragma once

#include <QByteArray>
#include <atomic>
#include <mutex>
#include <thread>

// A TCP proxy on 127.0.0.1 in front of a server port, which cuts a connection at a chosen moment: once
// armed, the first chunk from the client that holds `marker` is still passed to the server, then the
// client's side is closed at once (the server's reply never reaches it) and the server's side a little
// later. What the server did with the chunk is then known only to the server.
class CutProxy
{
public:
    explicit CutProxy(int serverPort);
    ~CutProxy();
    CutProxy(const CutProxy &) = delete;
    CutProxy &operator=(const CutProxy &) = delete;

    int port() const { return m_port; }
    // `thenAway`: from the cut on the server is out of reach, every new connection closed at once (counted).
    void cutAfter(const QByteArray &marker, bool thenAway = false);
    bool armed() const;
    int refused() const { return m_refused; }

private:
    void loop();
    int m_serverPort;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    QByteArray m_marker;
    bool m_awayAfterCut = false;
    std::atomic<bool> m_away{false};
    std::atomic<int> m_refused{0};
    std::thread m_thread;
};
