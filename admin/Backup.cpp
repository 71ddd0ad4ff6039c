#include "admin/Backup.h"

#include "data/DataModule.h"
#include "data/Database.h"
#include "data/DbError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cstdio>
#include <unistd.h>

namespace backup {

namespace {
QString native(const QString &file) { return QDir::toNativeSeparators(file); }

bool moveFile(const QString &from, const QString &to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// The newest backup becomes generation 1 (without ever leaving no `qvsc_qvbk.dat`), each older one moves
// one step back, the oldest kept is dropped; then `fresh` becomes the newest.
void rotateIn(const QString &folder, const QString &fresh)
{
    const QString newest = filePath(folder, 0);
    if (QFileInfo::exists(newest)) {
        for (int g = keptGenerations - 1; g >= 2; --g)
            if (QFileInfo::exists(filePath(folder, g - 1)))
                moveFile(filePath(folder, g - 1), filePath(folder, g));
        const QString first = filePath(folder, 1);
        QFile::remove(first);
        if (::link(QFile::encodeName(newest).constData(), QFile::encodeName(first).constData()) != 0)
            QFile::copy(newest, first);
    }
    if (!moveFile(fresh, newest)) {
        QFile::remove(fresh);
        throw DbError(QStringLiteral("无法写入文件%1").arg(native(newest)));
    }
}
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
    const QString fresh = filePath(folder) + QStringLiteral(".new");
    try {
        if (!QDir().mkpath(folder))
            throw DbError(QStringLiteral("无法建立文件夹%1").arg(native(folder)));
        EngineOps::forEngine(main.dialect().engine()).writeBackup(main, fresh, progress, offThread);
        rotateIn(folder, fresh);
    } catch (const DbError &e) {
        QFile::remove(fresh);
        return {false, QStringLiteral("备份不成功！请稍候重试。\n") + e.text(), {}};
    }
    const QString written = native(filePath(folder));
    return {true, QStringLiteral("备份成功！请妥善保存以下文件：\n\n") + written, {written}};
}

Outcome restoreDatabase(TdcFrm &dc, const QString &folder, Progress &progress, const OffThread &offThread)
{
    const QString file = filePath(folder);
    if (!QFileInfo(file).isFile())
        return {false, QStringLiteral("备份文件：\n%1\n不存在，无法恢复！").arg(native(file)), {}};
    const Db main = dc.cnMain.isValid() ? dc.cnMain : dc.cnTool;
    try {
        EngineOps::forEngine(main.dialect().engine()).restoreBackup(dc, file, progress, offThread);
    } catch (const BackupRefused &e) {
        return {false, e.text(), {}};
    } catch (const DbError &e) {
        return {false, QStringLiteral("恢复不成功！请稍候重试。\n") + e.text(), {}};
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
    return {true, QStringLiteral("恢复成功！"), {}};
}

} // namespace backup
