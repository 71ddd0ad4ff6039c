#pragma once

#include "data/session/Session.h"
#include "station/core/Station.h"
#include "station/LoginLimit.h"
#include "station/PinChecks.h"

#include <QByteArray>
#include <QString>
#include <memory>

namespace httplib { class Server; struct Request; struct Response; }
namespace piecework { class ScanDesk; }

namespace station {

class Board;
class DbThread;
class Sessions;
struct Route;
struct WebSession;

// What the API's handlers are given: the request, its answer, and the session when the route needs one.
struct Call
{
    const httplib::Request &req;
    httplib::Response &res;
    std::shared_ptr<WebSession> session;
    int status = 200;
};

// The worker's page, the workshop board and /api/v1/: one handler per endpoint, and the route table
// (Routes.cpp) that says what each needs, checked in one place before the handler runs. Whatever reads or
// writes the database runs on the database's thread through the core's actions.
class Api
{
public:
    struct Pages
    {
        QString dir; // empty: the pages built into the program
        QString boardToken;
    };
    Api(const Session &session, DbThread &db, Sessions &sessions, Board &board, Pages pages);
    ~Api();

    // Adds every route to the server.
    void serve(httplib::Server &server);

    // The handlers: an answer in JSON (the status in the call), or the board's stream.
    QByteArray login(Call &call);
    QByteArray logout(Call &call);
    QByteArray me(Call &call);
    QByteArray scan(Call &call);
    QByteArray today(Call &call);
    QByteArray month(Call &call);
    QByteArray record(Call &call);
    QByteArray board(Call &call);
    void boardEvents(Call &call);

private:
    void answer(const Route &route, const httplib::Request &req, httplib::Response &res);
    bool boardTokenOk(const httplib::Request &req) const;
    void page(const char *file, const char *type, httplib::Response &res) const;

    Session m_session;
    DbThread &m_db;
    Sessions &m_sessions;
    Board &m_board;
    Pages m_pages;
    std::unique_ptr<piecework::ScanDesk> m_desk;
    FileWatch m_file;
    LoginLimit m_loginLimit{20, 15 * 60 * 1000}; // failed logins per address in a quarter of an hour
    PinChecks m_pins;
};

} // namespace station
