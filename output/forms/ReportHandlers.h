#pragma once

#include "output/Page.h"
#include "output/forms/PrinterOutput.h"

#include <QString>

class QWidget;
class ReportSystem;

// Gives a printing form's report system our windows for its three stages (the setup dialog, the status
// dialog, the preview window, owned by `owner`) and printing through the platform's printers.
void attachReportWindows(ReportSystem &system, QWidget *owner);

// Where the shipped report project `name` lies: beside the executable.
QString reportFile(const QString &name);
