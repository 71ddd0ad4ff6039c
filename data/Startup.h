#pragma once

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

// The operating-system account that owns the data folder (root too) is the administrator.
bool osAccountIsAdministrator(const QString &folder);

} // namespace startup
