#pragma once

#include "data/Database.h"

#include <QString>

class IniFile;
class TdcFrm;

// Start-up before the login: where the data lives, the database provided from the shipped image when it is
// missing, the tool connection opened and an older database upgraded.
namespace startup {

inline constexpr const char *databaseFileName = "qvsc.db";
inline constexpr const char *imageFileName = "qverpMis.dat";

enum class Provider { Embedded, Postgres, Unknown };
Provider providerOf(const IniFile &ini);

// `Data Source` of section DB when present, else the per-user data location.
QString dataFolder(const IniFile &ini);

// Creates the folder when missing and makes sure it can be written. Throws DbError with the user's message
// (no data folder, or a folder on a network file system).
void prepareDataFolder(const QString &folder);
bool isNetworkFileSystem(const QString &path);

// Copies the shipped image to `target` when no database is there yet: through a temporary file that is
// checked and then renamed into place, so a failure leaves nothing a later start could take for a database.
// Returns false when the database existed (it is never touched then). Throws DbError(initFailed).
bool provisionDatabase(const QString &image, const QString &target);

// Opens the tool connection on the database file and upgrades an older database after copying it aside
// (refuses a newer one). Throws DbError with the user's message.
void openTool(TdcFrm &dc, const QString &databaseFile);

// --- PostgreSQL ---

// The application database on the server `Revudov.ini` names: `Data Source` is a host name or a socket
// folder (empty: the local server's socket), `Port` optional.
ConnectionSpec serverLocation(const IniFile &ini);
// A server reached through a socket folder on this machine.
bool isLocalServer(const ConnectionSpec &server);

// Opens the tool connection as the operating-system account on the maintenance database. Throws
// DbError(noServer) when that fails.
void openServerTool(TdcFrm &dc, const ConnectionSpec &server);

// Creates the application database with its schema when the server lacks it, all or nothing, then
// upgrades an older one after a dump (refuses a newer one). Returns true when it was created.
// Throws DbError(initFailed) when the creation fails; a database that was there is never touched.
bool provisionServerDatabase(TdcFrm &dc, const ConnectionSpec &server, const QString &dumpFolder);

// The application database matches this program's version (for workstations that cannot upgrade it).
void checkVersion(const Db &db);

// The operating-system account that owns the data folder (root too) is the administrator.
bool osAccountIsAdministrator(const QString &folder);

} // namespace startup
