/*
 * Runs the main window's maintenance commands: password change, backup, restore and system
 * initialisation. Each one asks its questions through the shared Dialogs and does its database
 * work inside guarded, so errors are reported on the parent window. Backup and restore receive a
 * Progress object and an OffThread made by withProgress, which runs each piece of engine work in
 * the background. A cancel there becomes WorkCancelled. Restore is tried first without rebuilding
 * standbys, and is repeated with rebuilding only after the administrator agrees. Initialisation
 * makes a backup first and clears the work data only when that backup succeeded.
 */
#include "admin/gui/AdminForms.h"

#include "admin/Backup.h"
#include "admin/Password.h"
#include "admin/SysInit.h"
#include "widgets/WindowWorkspace.h"
#include "widgets/BackgroundRead.h"
#include "widgets/Dialogs.h"
#include "widgets/ErrorDisplay.h"

namespace {
// The engine's work that touches none of the program's connections, in the background with its progress
// and 取消; a cancelled part stops the whole backup or restore.
EngineOps::OffThread withProgress(QWidget *parent, const QString &label, EngineOps::Progress &progress)
{
    // parent and label are captured by value, but progress is captured by reference, so the
    // Progress must outlive every call of the returned function; each caller declares it in the
    // same scope as the backup or restore call.
    return [=, &progress](const std::function<void()> &work) {
        // A false result means the user pressed 取消; throwing here unwinds out of the whole backup
        // or restore, not just this piece of work.
        if (!runInBackground(parent, label, progress, work))
            throw WorkCancelled();
    };
}
} // namespace

bool ChangePassword(QWidget *parent, WindowWorkspace &ws, bool windowsOpen)
{
    Dialogs &dialogs = Dialogs::instance();
    const QString refusal = password::refusal(ws.login, windowsOpen);
    // A refusal ends the command without any prompt and returns true, because the program keeps
    // running.
    if (!refusal.isEmpty()) {
        dialogs.message(parent, refusal);
        return true;
    }
    const QString caption = QStringLiteral("更改密码");
    const std::optional<QString> oldPassword = dialogs.secret(parent, caption, QStringLiteral("原密码:"));
    // Cancelling any of the three prompts changes nothing and keeps the program running.
    if (!oldPassword)
        return true;
    const std::optional<QString> newPassword = dialogs.secret(parent, caption, QStringLiteral("新密码:"));
    if (!newPassword)
        return true;
    const std::optional<QString> repeated = dialogs.secret(parent, caption, QStringLiteral("重复新密码:"));
    if (!repeated)
        return true;
    bool goOn = true;
    guarded(parent, [&] {
        const password::Outcome out = password::change(ws.dc, ws.login.user, *oldPassword, *newPassword, *repeated);
        // Only NotProven is shown as an error; every other outcome's message is shown as plain
        // information.
        if (out.kind == password::Outcome::NotProven)
            showError(parent, out.message);
        else
            dialogs.message(parent, out.message);
        // goOn starts true and is set only here, so if guarded catches an exception the program
        // keeps running; only ChangedButLost and Unknown end it.
        goOn = out.kind != password::Outcome::ChangedButLost && out.kind != password::Outcome::Unknown;
    });
    return goOn;
}

void BackupDatabases(QWidget *parent, WindowWorkspace &ws)
{
    guarded(parent, [&] {
        EngineOps::Progress progress;
        const backup::Outcome out =
            backup::backupDatabase(ws.session(), backup::folderFor(ws.dc.mainDb), progress,
                                   withProgress(parent, QStringLiteral("正在备份数据，请稍候……"), progress));
        Dialogs::instance().message(parent, out.message);
    });
}

void RestoreDatabase(QWidget *parent, WindowWorkspace &ws)
{
    Dialogs &dialogs = Dialogs::instance();
    dialogs.message(parent, QString::fromUtf8(backup::restoreNotice));
    guarded(parent, [&] {
        const auto restore = [&](bool standbyWillBeRebuilt) {
            EngineOps::Progress progress;
            return backup::restoreDatabase(ws.dc, ws.login, backup::folderFor(ws.dc.mainDb), progress,
                                           withProgress(parent, QStringLiteral("正在恢复数据，请稍候……"), progress),
                                           standbyWillBeRebuilt);
        };
        // The first attempt never rebuilds standbys; a failure that lists standbys is the signal
        // to ask the administrator.
        backup::Outcome out = restore(false);
        // Standbys follow the primary: the administrator's word that they will be rebuilt, or nothing.
        if (!out.ok && !out.standbys.isEmpty()) {
            // The standbys' names are joined with a full-width semicolon into the notice text.
            const QString followers = QString::fromUtf8(backup::standbyFollows).arg(out.standbys.join(QStringLiteral("；")));
            if (!dialogs.confirm(parent, followers + QString::fromUtf8(backup::standbyQuestion))) {
                dialogs.message(parent, QStringLiteral("没有恢复，数据库没有改动。"));
                return;
            }
            // The outcome of the second attempt replaces the first, and its message is shown
            // whether it succeeded or not.
            out = restore(true);
        }
        dialogs.message(parent, out.message);
    });
}

void InitializeSystem(QWidget *parent, WindowWorkspace &ws)
{
    Dialogs &dialogs = Dialogs::instance();
    const std::optional<QString> typed = dialogs.input(parent, QStringLiteral("初始化系统"), sysinit::question(), QString());
    if (!typed)
        return;
    // Surrounding spaces are ignored, but any other difference from the confirmation word clears
    // nothing.
    if (typed->trimmed() != QString::fromUtf8(sysinit::confirmWord)) {
        dialogs.message(parent, QStringLiteral("输入不符，没有清除任何数据。"));
        return;
    }
    guarded(parent, [&] {
        EngineOps::Progress progress;
        const backup::Outcome saved =
            backup::backupDatabase(ws.session(), backup::folderFor(ws.dc.mainDb), progress,
                                   withProgress(parent, QStringLiteral("正在备份数据，请稍候……"), progress));
        // A failed backup stops the command before any data is cleared.
        if (!saved.ok) {
            dialogs.message(parent, saved.message + QStringLiteral("\n没有清除任何数据。"));
            return;
        }
        sysinit::clearWorkData(ws.session());
        // saved.files lists the backup files written, one per line, so the administrator knows
        // where the old data went.
        dialogs.message(parent, QStringLiteral("初始化系统完成。清除前的数据已备份到：\n\n") + saved.files.join(QLatin1Char('\n')));
    });
}
