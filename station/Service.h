#pragma once

#include "data/session/Session.h"
#include "station/Server.h"

#include <QString>
#include <memory>

// The shop-floor station: the worker's page, the workshop board and /api/v1/ over HTTPS. The requests are
// answered on the HTTP library's threads; everything that reads or writes the database runs on the thread
// that owns the connection (the program's main thread), one action at a time, through the same actions the
// desks call.
namespace station {

class Api;
class Board;
class DbThread;
class Sessions;

struct Config
{
    Listening listening;
    QString boardToken;
    QString pagesDir; // empty: the pages built into the program
    QString sessionsFile; // empty: the phones' sessions are kept in memory only
};

class Service
{
public:
    Service(const Session &session, Config config);
    ~Service();

    // Binds both ports (throws std::runtime_error with the reason when one is taken, or when the certificate
    // cannot be used) and serves until stop().
    void start();
    void stop();
    int port() const;
    int redirectPort() const;

private:
    Session m_session;
    Config m_config;
    bool m_stopped = false;
    std::unique_ptr<DbThread> m_dbThread;
    std::unique_ptr<Sessions> m_sessions;
    std::unique_ptr<Board> m_board;
    std::unique_ptr<Api> m_api;
    std::unique_ptr<Server> m_server;
};

} // namespace station
