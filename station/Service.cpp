/*
 * Builds the station's parts and wires them together. The constructor creates the database thread,
 * the sessions, the board and the API that refers to them. start creates the server, registers the
 * routes, starts the board and binds the ports, in that order; stop takes the parts down.
 */
#include "station/Service.h"

#include "data/engine/Changes.h"
#include "station/Api.h"
#include "station/Board.h"
#include "station/DbThread.h"
#include "station/Sessions.h"

namespace station {

// Members are initialized in declaration order, so m_dbThread, m_sessions and m_board exist before
// m_api takes references to them.
Service::Service(const Session &session, Config config)
    : m_session(session), m_config(std::move(config)), m_dbThread(std::make_unique<DbThread>()),
      m_sessions(std::make_unique<Sessions>(m_config.sessionsFile)), m_board(std::make_unique<Board>()),
      m_api(std::make_unique<Api>(m_session, *m_dbThread, *m_sessions, *m_board, Api::Pages{m_config.pagesDir, m_config.boardToken}))
{
}

Service::~Service() { stop(); }

void Service::start()
{
    // Throws when the certificate cannot be used, before the board starts.
    m_server = std::make_unique<Server>(m_config.listening);
    m_api->serve(m_server->https());
    // The scans only append to the embedded file's log; the board's thread copies it into the file.
    deferCheckpoints(m_session.db);
    m_board->start(m_session.db);
    // Binding comes last, so no request arrives before the routes and the board are ready.
    m_server->listen();
}

void Service::stop()
{
    // The destructor calls stop again after an explicit stop; this flag makes the second call do
    // nothing.
    if (m_stopped)
        return;
    m_stopped = true;
    m_board->stopWaiting(); // the boards' streams end
    if (m_server)
        m_server->stop();
    m_board->stop();
}

// 0 until start has created the server.
int Service::port() const { return m_server ? m_server->port() : 0; }
int Service::redirectPort() const { return m_server ? m_server->redirectPort() : 0; }

} // namespace station
