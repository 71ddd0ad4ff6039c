#pragma once

#include "data/export/ResultTable.h"

#include <QString>

class Db;
struct Session;

// Bundle tickets staged for printing: four tickets to a row of `temprint`, every bundle starting a row,
// a bundle's tickets filling its rows in step order; only the steps whose print flag is set get tickets.
namespace tickets {

// The 33 fields of a ticket print, in the order the ticket report reads them.
QList<ResultColumn> printColumns();

struct StagedPrint
{
    qint64 printId = 0;
    ResultTable rows; // ordered by bundle, then by the step of the row's first ticket
};

// Stages the tickets of bundles `first` to `last` (a first number above the last stages nothing) under a
// new print id and returns its rows, in one transaction. Rows that the login's earlier prints left, and
// any print's rows older than a day, are cleared by the same transaction; other prints are never touched.
// Every login may print tickets: the staging holds copies for the print, never the bundles themselves.
StagedPrint stage(const Session &session, qint64 first, qint64 last);

} // namespace tickets
