#include "admin/Backup.h"

#include "data/audit/Audit.h"
#include "admin/internal/BackupDb.h"

#include "data/session/Rights.h"
#include "data/session/ServerStatus.h"
#include "data/store/Connections.h"
#include "data/engine/Database.h"
#include "data/engine/DbError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace backup {

namespace {
QString native(const QString &file) { return QDir::toNativeSeparators(file); }

bool moveFile(const QString &from, const QString &to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

bool sameFile(const QString &a, const QString &b)
{
    struct stat sa{}, sb{};
    return ::stat(QFile::encodeName(a).constData(), &sa) == 0 && ::stat(QFile::encodeName(b).constData(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void syncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Puts `fresh`, a whole backup already flushed to the disk, in place as the newest generation: each older
// one moves one step back (the oldest kept is dropped), the newest becomes generation 1 (a second name of
// the same file, so that there is never no `qvsc_qvbk.dat`), then `fresh` takes its name. Cut off at any
// step, running it again finishes the same rotation: a missing generation is one already moved back, and
// generation 1 naming the newest's file means the moving is done. So nothing is dropped or kept twice.
void rotateIn(const QString &folder, const QString &fresh)
{
    const QString newest = filePath(folder, 0);
    const QString first = filePath(folder, 1);
    if (QFileInfo::exists(newest) && !sameFile(newest, first)) {
        for (int g = keptGenerations - 1; g >= 2; --g)
            if (QFileInfo::exists(filePath(folder, g - 1)) && !moveFile(filePath(folder, g - 1), filePath(folder, g)))
                throw DbError(QStringLiteral("无法写入文件%1").arg(native(filePath(folder, g))));
        syncFolder(folder);
        if (::link(QFile::encodeName(newest).constData(), QFile::encodeName(first).constData()) != 0) {
            // A file system without hard links: a copy, put in place whole.
            const QString part = first + QStringLiteral(".part");
            QFile::remove(part);
            if (!QFile::copy(newest, part) || !moveFile(part, first)) {
                QFile::remove(part);
                throw DbError(QStringLiteral("无法写入文件%1").arg(native(first)));
            }
        }
        syncFolder(folder);
    }
    if (!moveFile(fresh, newest))
        throw DbError(QStringLiteral("无法写入文件%1").arg(native(newest)));
    syncFolder(folder);
}

// The name a whole backup has between being written and taking its place.
QString pendingFile(const QString &folder) { return filePath(folder) + QStringLiteral(".new"); }
} // namespace

QString folderFor(const Db &main)
{
    const QString file = main.databaseFile();
    if (!file.isEmpty())
        return QFileInfo(file).absolutePath();
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString filePath(const QString &folder, int generation)
{
    const QString name = generation == 0 ? QString::fromLatin1(fileName)
                                         : QStringLiteral("qvsc_qvbk.%1.dat").arg(generation);
    return QDir(folder).filePath(name);
}

Outcome backupDatabase(const Db &main, const QString &folder, Progress &progress, const OffThread &offThread)
{
    const QString fresh = pendingFile(folder);
    QString note;
    try {
        if (!QDir().mkpath(folder))
            throw DbError(QStringLiteral("无法建立文件夹%1").arg(native(folder)));
        // A backup that was whole when the program was stopped during its rotation takes its place first.
        if (QFileInfo::exists(fresh))
            rotateIn(folder, fresh);
        note = EngineOps::forEngine(main.dialect().engine()).writeBackup(main, fresh, progress, offThread);
    } catch (const WorkCancelled &) {
        return {false, QStringLiteral("备份已取消，没有写入备份文件。"), {}, {}};
    } catch (const DbError &e) {
        return {false, QStringLiteral("备份不成功！请稍候重试。\n") + e.text(), {}, {}};
    }
    try {
        rotateIn(folder, fresh);
    } catch (const DbError &e) {
        // Whole and kept under its own name: the next backup puts it in place before its own.
        return {false, QStringLiteral("备份不成功！请稍候重试。\n") + e.text(), {}, {}};
    }
    const QString written = native(filePath(folder));
    return {true, QStringLiteral("备份成功！请妥善保存以下文件：\n\n") + written + (note.isEmpty() ? QString() : QStringLiteral("\n\n") + note),
            {written}, {}};
}

Outcome restoreDatabase(Connections &dc, const QString &folder, Progress &progress, const OffThread &offThread,
                        bool standbyWillBeRebuilt, const EngineOps::BeforeReplacing &beforeReplacing)
{
    const QString file = filePath(folder);
    if (!QFileInfo(file).isFile())
        return {false, QStringLiteral("备份文件：\n%1\n不存在，无法恢复！").arg(native(file)), {}, {}};
    const Db main = dc.mainDb.isValid() ? dc.mainDb : dc.toolDb;
    QStringList standbys;
    try {
        standbys = serverstatus::followers(main);
    } catch (const DbError &e) {
        return {false, QStringLiteral("恢复不成功！请稍候重试。\n") + e.text(), {}, {}};
    }
    if (!standbys.isEmpty() && !standbyWillBeRebuilt) {
        Outcome refused{false, QString::fromUtf8(standbyFollows).arg(standbys.join(QStringLiteral("；"))) +
                                   QString::fromUtf8(standbyRefusal), {}, {}};
        refused.standbys = standbys;
        return refused;
    }
    try {
        EngineOps::forEngine(main.dialect().engine()).restoreBackup(dc, file, progress, offThread, beforeReplacing);
    } catch (const BackupRefused &e) {
        return {false, e.text(), {}, {}};
    } catch (const WorkCancelled &) {
        return {false, QStringLiteral("恢复已取消，数据库没有改动。"), {}, {}};
    } catch (const DbError &e) {
        if (e.kind() == DbError::Kind::OutcomeUnknown)
            return {false, e.text(), {}, {}}; // perhaps restored: the text says to look before restoring again
        return {false, QStringLiteral("恢复不成功！请稍候重试。\n") + e.text(), {}, {}};
    }
    // The lookup caches hold the codes of the database that was replaced.
    try {
        if (!dc.cdsColor.isEmpty())
            dc.LoadColorCache();
        if (!dc.cdsSize.isEmpty())
            dc.LoadSizeCache();
        if (!dc.cdsProcess.isEmpty())
            dc.LoadProcessCache();
    } catch (const DbError &) {
        // the forms load them again when they open
    }
    if (!standbys.isEmpty())
        return {true, QStringLiteral("恢复成功！请现在重建备用服务器：%1。").arg(standbys.join(QStringLiteral("；"))), {}, {}};
    return {true, QStringLiteral("恢复成功！"), {}, {}};
}

Outcome backupDatabase(const Session &session, const QString &folder, Progress &progress, const OffThread &offThread)
{
    if (!rights::allows(session.login, rights::Act::Administer))
        return {false, rights::refusal(rights::Act::Administer), {}, {}};
    Outcome out = backupDatabase(session.db, folder, progress, offThread);
    // The backup changes no row: its entry follows it, in a transaction of its own (the copy made holds
    // the log up to the entry before). A backup written stays one, also when its entry cannot be written.
    if (out.ok) {
        try {
            audit::appendAlone(session.db, session.login.user, {QStringLiteral("backup"), out.files.value(0)});
        } catch (const DbError &e) {
            out.message += QStringLiteral("\n（这次备份没能记入操作记录：%1）").arg(e.text());
        }
    }
    return out;
}

Outcome restoreDatabase(Connections &dc, const CurrentLogin &login, const QString &folder, Progress &progress,
                        const OffThread &offThread, bool standbyWillBeRebuilt)
{
    if (!rights::allows(login, rights::Act::Administer))
        return {false, rights::refusal(rights::Act::Administer), {}, {}};
    // The restored database keeps the log of the restore itself, after the entries the copy held: written
    // into it before it replaces the current one, so that a restore done is never without its entry (one that
    // cannot be written fails the restore, nothing replaced).
    const audit::Entry entry{QStringLiteral("restore"), QDir::toNativeSeparators(filePath(folder))};
    return restoreDatabase(dc, folder, progress, offThread, standbyWillBeRebuilt, [&](const Db &restored) {
        try {
            audit::appendAlone(restored, login.user, entry);
        } catch (const DbError &e) {
            if (e.kind() == DbError::Kind::ConnectionLost || e.kind() == DbError::Kind::OutcomeUnknown)
                throw;
            throw BackupRefused(QStringLiteral("备份中的操作记录无法续写这次恢复（%1），没有恢复任何数据。").arg(e.text()));
        }
    });
}

} // namespace backup
