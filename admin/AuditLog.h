#pragma once

#include "data/audit/Audit.h"
#include "data/export/ResultTable.h"
#include "data/session/Session.h"

#include <QDate>

// The change log as the users read it: 操作记录 (the administrator and the manager), its check, and a
// worker's pay history of a month (工资来历). The entries themselves are written by the actions that make
// the changes (data/audit/Audit.h).
namespace auditlog {

// The entries `filter` chooses, oldest first. Refused (DbError) for a login that may not read the log, or
// for a range whose end is before its start.
ResultTable entries(const Session &session, const audit::Filter &filter);

// Works out every entry's hash again: whether the chain is whole and, if not, where it breaks.
audit::Verdict verify(const Session &session);

// A month's entries to `file` and out of the log: the administrator's alone (DbError otherwise); the months
// before must be archived first. Returns how many entries went; the archiving is an entry itself.
qint64 archiveMonth(const Session &session, int year, int month, const QString &file);
// The chain of an archive file worked out again (no database needed; the file's own entries).
audit::Verdict verifyArchive(const QString &file);

// 工资来历: the worker's month, record by record (every scan and hand entry with who entered it, when and
// from where) and then every change the log holds that moved his pay or touched his records in that month
// or after, with the amount it moved for him.
ResultTable payHistory(const Session &session, int staffId, int year, int month);

} // namespace auditlog
