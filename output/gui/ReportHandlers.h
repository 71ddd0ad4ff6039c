#pragma once

#include "output/Page.h"
#include "output/Report.h"
#include "output/gui/PrinterOutput.h"

#include <QString>

class QWidget;
class ReportSystem;

// Gives a printing form's report system our windows for its three stages (the setup dialog, the status
// dialog, the preview window, owned by `owner`) and printing through the platform's printers.
void attachReportWindows(ReportSystem &system, QWidget *owner);
