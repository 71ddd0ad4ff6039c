#pragma once

#include "data/store/Connections.h"
#include "data/session/Session.h"

// Everything one run of the program works with: its connections and lookup caches and the login. Made
// once by main() (or by a test, or a command-line tool) and handed to what needs it; nothing of it lives
// in globals. (What the windows keep for the run is theirs: widgets/WindowWorkspace.h.)
struct Workspace
{
    Connections dc;
    CurrentLogin login;
    QString iniFile; // the Revudov.ini this run reads (shown in 软件说明)

    // The main connection and the login, for the core's actions.
    Session session() const { return {dc.mainDb, login}; }
};
