#pragma once

// What the two engines' backup and restore share: the texts they tell and the program's connections
// closed and opened again around a restore.

#include "data/store/Connections.h"
#include "data/engine/Database.h"
#include "data/engine/DbError.h"
#include "data/schema/Schema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <QString>

namespace backupkit {

inline QString native(const QString &file) { return QDir::toNativeSeparators(file); }

inline QString notOurBackup(const QString &file)
{
    return QStringLiteral("文件%1不是本程序的备份文件，没有恢复任何数据。").arg(native(file));
}
inline QString damagedBackup(const QString &file, const QString &detail)
{
    return QStringLiteral("备份文件%1已损坏或不完整，没有恢复任何数据。\n%2").arg(native(file), detail);
}
// A client tool of the server that failed because its connection broke (the file itself is not at fault).
inline bool connectionBroke(const QString &failure)
{
    for (const char *sign : {"server closed the connection unexpectedly", "could not connect to server",
                             "connection to server", "no connection to the server", "terminating connection"})
        if (failure.contains(QLatin1String(sign)))
            return true;
    return false;
}
// The databases' swap was sent and the server could not be asked whether it took place.
inline constexpr const char *restoreOutcomeUnknown =
    "与数据库服务器的连接在恢复的最后一步断开，暂时无法确定数据库是否已经换成备份中的数据。\n"
    "请不要马上重新恢复：等服务器能连上后重新登录查看数据，确认没有恢复再重做。";

inline QString restoreCut(const QString &detail)
{
    return QStringLiteral("与数据库服务器的连接在恢复途中断开，数据库没有改动。请检查网络和服务器后重新恢复。\n%1").arg(detail);
}
inline QString newerBackup(const QString &file, int version)
{
    return QStringLiteral("备份文件%1来自较新版本的程序（数据库版本%2，本程序%3），没有恢复任何数据。请先升级本程序。")
        .arg(native(file))
        .arg(version)
        .arg(schema::currentVersion);
}

// Every connection of the program to the database closed, and opened again as they were at the end.
struct ReopenAfter
{
    Connections &dc;
    ConnectionSpec mainParams, toolParams;
    QString mainName, toolName;
    explicit ReopenAfter(Connections &d)
        : dc(d), mainParams(d.mainDb.params()), toolParams(d.toolDb.params()), mainName(d.mainDb.connectionName()),
          toolName(d.toolDb.connectionName())
    {
    }
    void close() const
    {
        if (!mainName.isEmpty())
            Db::remove(mainName);
        if (!toolName.isEmpty())
            Db::remove(toolName);
    }
    // Throws DbError when the main connection cannot be opened again.
    void reopen() const
    {
        if (!toolName.isEmpty())
            dc.toolDb = Db::open(toolParams, toolName);
        if (!mainName.isEmpty())
            dc.mainDb = Db::open(mainParams, mainName);
    }
    // After the work is done: a server out of reach now leaves the connections to be opened at their
    // next use, which tells the user then.
    void reopenLater() const
    {
        try {
            reopen();
        } catch (const DbError &) {
            if (!toolName.isEmpty())
                dc.toolDb = Db::openLater(toolParams, toolName);
            if (!mainName.isEmpty())
                dc.mainDb = Db::openLater(mainParams, mainName);
        }
    }
};

// Flushes a file, or a folder's entries, to the disk.
inline void syncPath(const QString &path, bool folder)
{
    const int fd = ::open(QFile::encodeName(path).constData(), (folder ? O_RDONLY | O_DIRECTORY : O_RDWR) | O_CLOEXEC);
    if (fd < 0)
        throw DbError(QStringLiteral("无法写入文件%1").arg(native(path)));
    const int rc = ::fsync(fd);
    ::close(fd);
    if (rc != 0 && !folder)
        throw DbError(QStringLiteral("无法写入文件%1").arg(native(path)));
}

// Renames a written file over its target, both flushed to the disk first and after.
inline void renameSynced(const QString &from, const QString &to)
{
    syncPath(from, false);
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
        QFile::remove(from);
        throw DbError(QStringLiteral("无法写入文件%1").arg(native(to)));
    }
    syncPath(QFileInfo(to).absolutePath(), true);
}

} // namespace backupkit
