#pragma once

#include "data/engine/DbError.h"
#include "data/export/ResultTable.h"
#include "data/session/Session.h"

#include <QDate>
#include <QString>

namespace piecework { class ScanDesk; }

// The shop-floor station's rules, shared by the office's window and the station service: a worker logs in
// with his name and a PIN the office sets; wrong PINs in a row lock him until the office unlocks him; each
// department either records at the station or only looks at its own records.
namespace station {

inline constexpr int maxPinFailures = 5;
inline constexpr int minPinDigits = 4;
inline constexpr int maxPinDigits = 8;

// A worker's login refused, or a write he may not make; the text is what his page shows. Nothing changed
// but the count of wrong tries.
struct Refusal : DbError
{
    using DbError::DbError;
};

// The worker's login no longer holds (dismissed, locked or his PIN cleared since): he logs in again.
struct SignedOut : Refusal
{
    using Refusal::Refusal;
};

// The worker logged in at the station.
struct Worker
{
    int staffId = 0;
    QString name;
    QString dept;
    int groupNo = 0;
    bool mayRecord = false;
    // Which PIN he logged in with (a digest of its stored hash, not the hash): a login made with a PIN the
    // office has since changed no longer holds.
    QByteArray pinStamp;
};

// The office's side, the administrator's alone (refused with the reason otherwise, nothing written).
// A PIN is 4 to 8 digits; setting one clears the wrong tries and the lock.
void setPin(const Session &session, int staffId, const QString &pin);
void clearPin(const Session &session, int staffId);
void unlock(const Session &session, int staffId);
void setMayRecord(const Session &session, int deptId, bool mayRecord);
// The workers still employed: department, group, name, PIN set, wrong tries, locked and since when (hidden
// StaffID); locked workers first, then by department and name.
ResultTable pinTable(const Session &session);
// Every department with whether its workers may record at the station (hidden deptID).
ResultTable deptTable(const Session &session);
// The columns of pinTable() and deptTable() that no front end shows: the rows' ids.
QStringList hiddenColumns();
// The deptID of the department `name`; DbError when there is none.
int deptByName(const Db &db, const QString &name);
// How many workers the station has locked.
int lockedCount(const Db &db);
// How many departments may record at the station. None until the office ticks one (工位登录, station
// record): every scan at the station is refused until then, which `noDepartmentRecords` says.
int recordingDepartments(const Db &db);
QString noDepartmentRecords();

// The embedded database file as the station opened it. Deleted or replaced under a running station (an
// operator's mistake, a restore done by hand) the open connection would go on writing into a file that
// nobody opens again: every scan answered 已录入 and lost at the stop. A write first checks that the path
// still names the file opened (device and inode); otherwise it is refused (DbError, ConnectionLost: not
// done). On a server there is no file to watch.
class FileWatch
{
public:
    explicit FileWatch(const QString &file);
    void check() const;
    // Whether the path still names the file opened (always on a server).
    bool intact() const;
    // What the board and the log say when it does not.
    QString goneText() const;

private:
    QString m_file;
    quint64 m_device = 0, m_inode = 0;
};

// The channel on which a server's triggers notify each commit of piece work (the board listens on it).
inline constexpr const char *workChannel = "qorvel_work";

// The station runs as the administrator: only he reads and writes the workers' PINs. DbError otherwise.
void checkServiceLogin(const CurrentLogin &login);

// The station's side. The worker with this name and PIN, checked in one transaction: an unknown or
// dismissed name, no PIN set, a locked worker and a wrong PIN are refused (the last counts a try and locks
// at the fifth in a row, on `today`). A right PIN clears the count.
Worker login(const Db &db, const QString &name, const QString &pin, const QDate &today);

// The same login in three steps, so that the PIN check (slow on purpose: some 150 ms of the processor) runs
// away from the database's thread: who the name is, whether the PIN is his (no database), and the outcome
// written and told (his state read again: a PIN changed or a lock set meanwhile wins).
struct LoginCandidate
{
    enum class Kind { Unknown, SameName, NoPin, Locked, Left, Found } kind = Kind::Unknown;
    Worker worker;
    QString hash;
};
LoginCandidate findLogin(const Db &db, const QString &name);
// Whether `pin` is the candidate's; for a name without a PIN to check, spends a check's time all the same
// so that the time taken tells nobody which names are there.
bool pinMatches(const LoginCandidate &candidate, const QString &pin);
Worker finishLogin(const Db &db, const LoginCandidate &candidate, bool pinRight, const QDate &today);

// The worker as he stands now (his department's choice may have changed since he logged in); refused when he
// has been dismissed, locked or his PIN cleared since (SignedOut), or, given the stamp of the PIN he logged
// in with, when the office has set another one.
Worker current(const Db &db, int staffId, const QByteArray &pinStamp = {});
// Records a scanned ticket for the worker today at factor 1.00 through the desk's action, after checking that
// his department records at the station. Throws Refusal, piecework::Refusal or DbError.
void recordScan(piecework::ScanDesk &desk, const Db &db, const Worker &worker, const QString &text, const QDate &today);

} // namespace station
