/*
 * Runs the administrator's actions from the main window: changing one's own password, backing up,
 * restoring, and clearing work data. Each action asks the user through the shared dialogs and runs
 * its database work inside guarded. Backup and restore hand their heavy work to runWithProgress.
 * That function runs the work on a worker thread and shows a dialog fed from a shared Progress
 * object, while the GUI thread waits in a local event loop. InitializeSystem clears data only
 * after the typed confirmation matches and a backup of the current data has succeeded.
 */
#include "admin/AdminForms.h"

#include "admin/Backup.h"
#include "admin/Password.h"
#include "admin/SysInit.h"
#include "data/session/Workspace.h"
#include "widgets/Dialogs.h"
#include "widgets/ErrorDisplay.h"

#include <QEventLoop>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>
#include <exception>

// Runs work on a new thread while this thread spins a local event loop that ignores user input. A
// 100 ms timer copies progress into the dialog, and the loop quits when the thread finishes. An
// exception thrown by work is caught on the thread and rethrown here after the join, so callers
// see failures as if work had run in place.
void runWithProgress(QWidget *parent, const QString &label, const EngineOps::Progress &progress,
                     const std::function<void()> &work)
{
    std::exception_ptr failure;
    // The lambda captures failure and work by reference, which holds because the thread is waited
    // for and deleted before this function returns.
    QThread *thread = QThread::create([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    QProgressDialog dialog(label, QString(), 0, 0, parent);
    dialog.setObjectName(QStringLiteral("progressDialog"));
    dialog.setWindowModality(Qt::ApplicationModal);
    // Jobs shorter than 300 ms never show the dialog. With auto-close and auto-reset off, reaching
    // the maximum neither hides nor resets it.
    dialog.setMinimumDuration(300);
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    QTimer timer;
    timer.setInterval(100);
    QObject::connect(&timer, &QTimer::timeout, &dialog, [&] {
        // Total is read once, so it cannot change between the zero check and the division.
        const qint64 total = progress.total;
        if (total <= 0) {
            dialog.setMaximum(0); // an amount not known: a busy bar
            return;
        }
        dialog.setMaximum(1000);
        // The bar is scaled to tenths of a percent: done 250 of total 2000 gives 250*1000/2000 =
        // 125 of 1000.
        dialog.setValue(int(progress.done * 1000 / total));
    });
    QEventLoop loop;
    // The connection is made before the thread starts. Being queued to this thread, it still quits
    // the loop even when the job ends before exec runs.
    QObject::connect(thread, &QThread::finished, &loop, &QEventLoop::quit);
    timer.start();
    thread->start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // Waits for the thread to end completely before deleting it and before reading failure.
    thread->wait();
    delete thread;
    if (failure)
        std::rethrow_exception(failure);
}

namespace {
EngineOps::OffThread withProgress(QWidget *parent, const QString &label, const EngineOps::Progress &progress)
{
    // Progress is captured by reference, so the caller's Progress must outlive the returned
    // function. The callers below keep both inside the same lambda.
    return [=, &progress](const std::function<void()> &work) { runWithProgress(parent, label, progress, work); };
}
} // namespace

// Returns false only when the outcome means the program must end: changed but the connection was
// lost, or the result is unknown. Refusals, cancelled boxes and all other outcomes return true.
bool ChangePassword(QWidget *parent, Workspace &ws, bool windowsOpen)
{
    Dialogs &dialogs = Dialogs::instance();
    const QString refusal = password::refusal(ws.login, windowsOpen);
    if (!refusal.isEmpty()) {
        dialogs.message(parent, refusal);
        return true;
    }
    const QString caption = QStringLiteral("更改密码");
    const std::optional<QString> oldPassword = dialogs.secret(parent, caption, QStringLiteral("原密码:"));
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
        // A refused old password shows the engine's text as an error; every other outcome is shown
        // as a plain message.
        if (out.kind == password::Outcome::NotProven)
            showError(parent, out.message);
        else
            dialogs.message(parent, out.message);
        goOn = out.kind != password::Outcome::ChangedButLost && out.kind != password::Outcome::Unknown;
    });
    return goOn;
}

void BackupDatabases(QWidget *parent, Workspace &ws)
{
    guarded(parent, [&] {
        EngineOps::Progress progress;
        const backup::Outcome out =
            backup::backupDatabase(ws.session(), backup::folderFor(ws.dc.cnMain), progress,
                                   withProgress(parent, QStringLiteral("正在备份数据，请稍候……"), progress));
        Dialogs::instance().message(parent, out.message);
    });
}

void RestoreDatabase(QWidget *parent, Workspace &ws)
{
    Dialogs::instance().message(parent, QString::fromUtf8(backup::restoreNotice));
    guarded(parent, [&] {
        EngineOps::Progress progress;
        const backup::Outcome out =
            backup::restoreDatabase(ws.dc, ws.login, backup::folderFor(ws.dc.cnMain), progress,
                                    withProgress(parent, QStringLiteral("正在恢复数据，请稍候……"), progress));
        Dialogs::instance().message(parent, out.message);
    });
}

void InitializeSystem(QWidget *parent, Workspace &ws)
{
    Dialogs &dialogs = Dialogs::instance();
    const std::optional<QString> typed = dialogs.input(parent, QStringLiteral("初始化系统"), sysinit::question(), QString());
    if (!typed)
        return;
    // Surrounding spaces are ignored. Any other difference, like a cancelled box, clears nothing.
    if (typed->trimmed() != QString::fromUtf8(sysinit::confirmWord)) {
        dialogs.message(parent, QStringLiteral("输入不符，没有清除任何数据。"));
        return;
    }
    guarded(parent, [&] {
        EngineOps::Progress progress;
        const backup::Outcome saved =
            backup::backupDatabase(ws.session(), backup::folderFor(ws.dc.cnMain), progress,
                                   withProgress(parent, QStringLiteral("正在备份数据，请稍候……"), progress));
        // Clearing is reached only after a successful backup, so a copy exists of everything about
        // to be emptied.
        if (!saved.ok) {
            dialogs.message(parent, saved.message + QStringLiteral("\n没有清除任何数据。"));
            return;
        }
        sysinit::clearWorkData(ws.session());
        dialogs.message(parent, QStringLiteral("初始化系统完成。清除前的数据已备份到：\n\n") + saved.files.join(QLatin1Char('\n')));
    });
}
