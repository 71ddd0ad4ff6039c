#pragma once

#include "data/session/Workspace.h"

// What the windows keep from one opening to the next, for the whole run.
struct RunValues
{
    int lastQuantityColor = 0; // order form: the colour of the quantity row saved last
    int bundleOrder = 0;       // bundle register: the order chosen (0: none)
    int lastBundleBed = 0;     // bundle register: the spread and colour of the bundle saved last
    int lastBundleColor = 0;
    int progressMake = 0; // order progress: the order chosen (0: none)
    int monthStaff = 0;   // monthly piece detail: the worker chosen (0: none)
};

// The run's workspace as the windows have it: the core's (connections, login, the ini) and the values
// the windows keep for the run. Made once by main() (or by a test) and handed to the main window and the
// forms.
struct WindowWorkspace : Workspace
{
    RunValues kept;
};
