#pragma once

#include "data/engine/Database.h"
#include "data/engine/DbError.h"
#include "data/session/Login.h"
#include "data/schema/SchemaSetup.h"

#include <QString>
#include <functional>
#include <memory>

class IniFile;
class Connections;

// Start-up before the login: where the data lives, the database provided from the shipped image when it is
// missing, the tool connection opened and an older database upgraded. No widgets: the program, the
// command-line tools and the tests all start the system through prepareDatabase.
namespace startup {

inline constexpr const char *databaseFileName = "qvsc.db";
inline constexpr const char *imageFileName = "qverpMis.dat";

// Why start-up gave up.
enum class FailureKind {
    None,
    UnknownProvider, // Revudov.ini names an engine this program does not know
    NoDataFolder,    // the data folder cannot be made or opened
    NetworkFolder,   // the data folder lies on a network file system
    OpenFolder,      // anyone may replace files in the data folder (writable by others, no sticky bit)
    NotWritable,     // the database file or its folder cannot be written
    ForeignFile,     // the file where the database belongs is not this program's database
    Unreadable,      // the database file cannot be read now (a full disk, a disk error, a lock)
    Damaged,         // the database has no version row or fails the engine's check
    Version,         // newer than the program, or no upgrade leads from its version
    InitFailed,      // the database could not be provided
    NoServer,        // the server cannot be reached as the operating-system account
    Settings,        // Revudov.ini names its servers in a way that cannot be read (nothing was tried)
    Database,        // the engine refused something else (its own text)
};

struct Failure
{
    FailureKind kind = FailureKind::None;
    QString message; // what the user is told
};

// A refusal of start-up with its kind; `text()` is the user's message.
class StartupError : public DbError
{
public:
    StartupError(FailureKind kind, const QString &text) : DbError(text), m_kind(kind) {}
    FailureKind kind() const { return m_kind; }

private:
    FailureKind m_kind;
};

struct Prepared
{
    std::unique_ptr<LoginBackend> backend; // null when start-up failed
    Failure failure;
};

// Called with true before work the user waits for (provisioning, upgrades) and with false after it.
using BusyHook = std::function<void(bool busy)>;

// The whole start-up before the login, as the program runs it: the engine `ini` names, its database
// provided or upgraded, the tool connection of `dc` opened. `appDir` holds the shipped image.
Prepared prepareDatabase(Connections &dc, const IniFile &ini, const QString &appDir, const BusyHook &busy = {});

enum class Provider { Embedded, Postgres, Unknown };
Provider providerOf(const IniFile &ini);

// `Data Source` of section DB when present (a leading ~ is the home folder, a relative path is taken
// from the folder of the ini file), else the per-user data location.
QString dataFolder(const IniFile &ini);

// Creates the folder when missing. Throws StartupError (no data folder, or a folder on a network file
// system).
void prepareDataFolder(const QString &folder);
bool isNetworkFileSystem(const QString &path);

// Copies the shipped image to `target` when no database is there yet (nothing, or an empty file): through
// a temporary file whose every page is checked before it is renamed into place, so a failure leaves
// nothing a later start could take for a database. Returns false when a file with content was there (it
// is never touched then). Throws StartupError(InitFailed).
bool provisionDatabase(const QString &image, const QString &target);

// Opens the tool connection on the database file and upgrades an older database after copying it aside.
// What the file is, whether it can be written and whether this program can work with its version is
// found out by reading only: a file this program refuses is left exactly as it was. Throws StartupError.
void openTool(Connections &dc, const QString &databaseFile);

// Upgrades `db` after one copy of it, named after `base` and the old version; a later attempt from the
// same version replaces that copy rather than adding one.
void upgradeWithCopy(Db &db, const QString &base, const QList<schema::Migration> &steps = schema::migrations(),
                     int target = schema::currentVersion);

// --- PostgreSQL ---

// The application database on the server `Revudov.ini` names: `Data Source` is a host name or a socket
// folder (empty: the local server's socket), `Port` optional. A primary and its standbys are named
// together, comma-separated (`Data Source=HOST1,HOST2`), with one port for all or one per host
// (`Port=P1,P2`; one host with several ports is that host at each port); the connections then go to
// whichever of them is the primary. Throws StartupError(Settings) with what is wrong in the list.
ConnectionSpec serverLocation(const IniFile &ini);
ConnectionSpec serverLocation(const QString &dataSource, const QString &port);
// The servers of `server` one by one (host and port each), in the order the ini names them.
QList<ConnectionSpec> eachServer(const ConnectionSpec &server);
// A server reached through a socket folder on this machine.
bool isLocalServer(const ConnectionSpec &server);

// Opens the tool connection as the operating-system account on the maintenance database. Throws
// StartupError(NoServer) when that fails.
void openServerTool(Connections &dc, const ConnectionSpec &server);

// Creates the application database with its schema when the server lacks it, all or nothing, then
// upgrades an older one after a dump (refuses a newer one). Returns true when it was created.
// Throws StartupError(InitFailed) when the creation fails; a database that was there is never touched.
bool provisionServerDatabase(Connections &dc, const ConnectionSpec &server, const QString &dumpFolder);

// The application database matches this program's version (for workstations that cannot upgrade it).
void checkVersion(const Db &db);

// Before the Gui application is made: Qt's warning of a missing XDG_RUNTIME_DIR (a machine without a
// desktop session, where nothing of ours needs that folder) is not printed; other messages are.
void quietenRuntimeFolderWarning();

} // namespace startup
