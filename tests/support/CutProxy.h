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
    void cutAfter(const QByteArray &marker);
    bool armed() const;

private:
    void loop();
    int m_serverPort;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    QByteArray m_marker;
    std::thread m_thread;
};
