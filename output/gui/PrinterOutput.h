#pragma once

#include "output/Page.h"

#include <QList>

class QPrintDialog;
class QPrinter;

// Printing pages through the platform's printers, shared by the report run's windows and the preview (so
// that neither needs the other).

// The pages the print dialog chose: all, a range, or the current page.
QList<Page> selectedPages(const QPrinter &printer, const QList<Page> &pages, int currentPage);
// The pages the print dialog chose, for the program to send only those: the printer is then set to print
// every page it is given. Its own range and the CUPS page-ranges option that the dialog's page list sets
// are cleared, or CUPS would pick again among the pages already picked (page 1 of "1,3" only).
QList<Page> takeSelectedPages(QPrinter &printer, const QList<Page> &pages, int currentPage);

// The print dialog's page list ("1,3"), which Qt greys out when the output is a PDF file because it leaves
// the list to CUPS, stays open for every printer: the program picks the pages itself.
void keepPageListOpen(QPrintDialog &dialog);

// Prints `pages`; copies the printer cannot make itself are printed as repeated runs. Throws DbError when
// the printer or its output file fails. False when `progress` stopped it: the job is then abandoned.
bool printOnPrinter(QPrinter &printer, const QList<Page> &pages, const PageProgress &progress = {});
