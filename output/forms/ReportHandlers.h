#pragma once

#include "output/Page.h"

#include <QList>
#include <QString>

class QPrinter;
class QWidget;
class ReportSystem;

// Gives a printing form's report system our windows for its three stages (the setup dialog, the status
// dialog, the preview window, owned by `owner`) and printing through the platform's printers.
void attachReportWindows(ReportSystem &system, QWidget *owner);

// The pages the print dialog chose: all, a range, or the current page.
QList<Page> selectedPages(const QPrinter &printer, const QList<Page> &pages, int currentPage);

// Prints `pages`; copies the printer cannot make itself are printed as repeated runs. Throws DbError when
// the printer or its output file fails.
void printOnPrinter(QPrinter &printer, const QList<Page> &pages);

// Where the shipped report project `name` lies: beside the executable.
QString reportFile(const QString &name);
