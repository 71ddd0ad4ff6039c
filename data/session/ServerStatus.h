#pragma once

#include "data/engine/ConnectionSpec.h"

#include <QList>
#include <QPair>
#include <QString>

class Db;

// What a workshop with a primary and its standbys wants to know of its servers: each server asked in turn
// (none is written to), as qorvel-cli status and the windows show it.
namespace serverstatus {

struct Server
{
    QString address;   // host:port as the ini names it
    bool reachable = false;
    QString error;     // why it could not be asked (first line of the client library's words)
    bool primary = false;
    // A standby: how far its replay is behind what it received from the primary (seconds; 0 when it has
    // replayed all it received) and behind the primary's own position (bytes; -1 when no primary was asked).
    double lagSeconds = 0;
    qint64 lagBytes = -1;
    bool receiving = false; // a standby that streams from a primary now
};

struct Status
{
    QList<Server> servers;
    int primaries = 0;
    int schemaVersion = -1;                 // read on the primary
    QString synchronousStandbys;            // the primary's synchronous_standby_names (empty: asynchronous)
    QList<QPair<QString, int>> sessions;    // the program's open sessions on the primary, by program
};

// Asks every server `server` names (one by one, with its login), at most `timeoutSeconds` each to answer.
Status read(const ConnectionSpec &server, int timeoutSeconds = 3);

// The servers of `server` and the primary among them, in lines for --version: the primary as the
// operating-system account finds it, or why it was not found.
QString describe(const ConnectionSpec &server, int timeoutSeconds = 3);

// How far a standby's replay is behind what it received, in seconds (0 when it replayed everything), on a
// connection to a standby; a negative value on a primary.
double standbyLag(const Db &db);

// The standbys that follow the server of `db` (a primary): each streaming one by its name and address, and
// each replication slot that keeps the log for a standby away at the moment. Empty on a server without
// standbys and on the embedded engine.
QStringList followers(const Db &db);

} // namespace serverstatus
