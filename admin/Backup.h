#pragma once

#include "data/store/EngineOps.h"
#include "data/session/Session.h"

#include <QString>
#include <QStringList>

class Db;
class Connections;

// Backup and restore of the application database, without widgets. A backup is one file,
// `qvsc_qvbk.dat`, in the backup folder; the two backups before it stay beside it as `qvsc_qvbk.1.dat`
// and `qvsc_qvbk.2.dat` (the older one dropped), so a mistake noticed a day late can still be undone.
namespace backup {

inline constexpr const char *fileName = "qvsc_qvbk.dat";
inline constexpr int keptGenerations = 3;
inline constexpr const char *restoreQuestion = "恢复数据使您最新录入的数据需要重新录入，确定要恢复吗？";
inline constexpr const char *restoreNotice = "恢复数据前要确保所有用户均不在使用本数据库。";
// %1: the standbys that follow the primary.
inline constexpr const char *standbyFollows =
    "有备用服务器正在从本服务器复制数据：%1。\n恢复数据会替换整个数据库，恢复后要重建备用服务器（从主服务器重新复制一份）。";
inline constexpr const char *standbyRefusal = "\n确认会重建备用服务器才能恢复：在命令行加 --rebuild-standby，在窗口中询问时回答“是”。数据库没有改动。";
inline constexpr const char *standbyQuestion = "\n确定恢复，并在恢复后重建备用服务器吗？";

// Where backups go: the folder of the embedded database's file; for a server, the per-user data folder of
// the workstation that makes them.
QString folderFor(const Db &main);
// `generation` 0 is the newest backup, 1 the one before it, and so on.
QString filePath(const QString &folder, int generation = 0);

struct Outcome
{
    bool ok = false;
    QString message;   // what the user is told
    QStringList files; // the files written
    // A restore refused because standbys follow the primary (named here): asked again with the
    // administrator's word that they will be rebuilt, it goes through.
    QStringList standbys;
};

using Progress = EngineOps::Progress;
using OffThread = EngineOps::OffThread;

// A complete backup of the database as `qvsc_qvbk.dat`, the earlier ones kept as older generations. A
// failed backup leaves every earlier file as it was.
// Restoring puts the database back from the newest backup in `folder`; the main and tool connections of
// `dc` are open again afterwards (also after a refusal or failure, when the engine allows).
// While a standby follows the primary a restore is refused (naming the standbys, changing nothing) unless
// `standbyWillBeRebuilt`: the administrator's word that it will be made again from the restored primary.
// Both are the administrator's alone; anyone else is refused (the outcome says so) and nothing is written.
Outcome backupDatabase(const Session &session, const QString &folder, Progress &progress,
                       const OffThread &offThread = EngineOps::inPlace);
Outcome restoreDatabase(Connections &dc, const CurrentLogin &login, const QString &folder, Progress &progress,
                        const OffThread &offThread = EngineOps::inPlace, bool standbyWillBeRebuilt = false);

} // namespace backup
