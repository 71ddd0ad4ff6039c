#pragma once

#include "data/engine/Connections.h"
#include "data/session/Session.h"

// What forms keep from one opening to the next, for the whole run.
struct RunValues
{
    int lastQuantityColor = 0; // order form: the colour of the quantity row saved last
    int bundleOrder = 0;       // bundle register: the order chosen (0: none)
    int lastBundleBed = 0;     // bundle register: the spread and colour of the bundle saved last
    int lastBundleColor = 0;
    int progressMake = 0; // order progress: the order chosen (0: none)
    int monthStaff = 0;   // monthly piece detail: the worker chosen (0: none)
};

// Everything one run of the program works with: its connections and lookup caches, the login, and the
// values kept for the run. Made once by main() (or by a test, or a command-line tool) and handed to the
// main window, the forms and the logic that need it; nothing of it lives in globals.
struct Workspace
{
    Connections dc;
    CurrentLogin login;
    RunValues kept;
    QString iniFile; // the Revudov.ini this run reads (shown in 软件说明)

    // The main connection and the login, for the core's actions.
    Session session() const { return {dc.mainDb, login}; }
};
