/*
 * Runs long work on a thread of its own while the GUI thread spins a local event loop behind a
 * modal progress window, and wraps that for reads on a connection of their own. runInBackground
 * owns the thread and the window: a 100 ms timer copies the shared WorkProgress counters into the
 * bar and locks 取消 once the work is past its point of no return, while 取消 only asks the work to
 * stop. readInBackground opens a freshly named connection with the caller's parameters, ties the
 * engine's statement canceller to the progress for the read's duration and runs the test hook
 * first.
 */
#include "widgets/BackgroundRead.h"

#include "data/session/ServerStatus.h"

#include "data/engine/Texts.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QProgressDialog>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <exception>
#include <memory>

namespace {

// The progress window: Escape and the window's close ask for 取消 like the button, and never just hide it.
class WorkDialog : public QProgressDialog
{
public:
    using QProgressDialog::QProgressDialog;
    // Escape lands here; emitting canceled instead of hiding routes it through the same request as
    // the button.
    void reject() override { emit canceled(); }

protected:
    void closeEvent(QCloseEvent *event) override
    {
        // Ignoring the event keeps the window open until the work has stopped.
        event->ignore();
        emit canceled();
    }
};

} // namespace

bool runInBackground(QWidget *parent, const QString &what, WorkProgress &progress, const std::function<void()> &work)
{
    std::exception_ptr error;
    // The exception is caught on the worker thread and kept in `error`, to be rethrown on the GUI
    // thread after wait().
    std::unique_ptr<QThread> thread(QThread::create([&] {
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
    }));

    // A range of 0 to 0 shows a moving bar until the poll learns a total.
    WorkDialog dialog(what, QStringLiteral("取消"), 0, 0, parent);
    dialog.setObjectName(QStringLiteral("progressDialog"));
    dialog.setWindowTitle(QString::fromUtf8(texts::appTitle));
    dialog.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setMinimumDuration(300);
    // Without these two, reaching the maximum would reset or hide the window while the thread may
    // still run.
    dialog.setAutoReset(false);
    dialog.setAutoClose(false);
    dialog.setMinimumWidth(360); // the program's title whole in the window's title bar
    auto *cancel = new QPushButton(QStringLiteral("取消"), &dialog);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    dialog.setCancelButton(cancel);
    // 取消 asks; the window stays until the work has stopped.
    QObject::disconnect(&dialog, &QProgressDialog::canceled, &dialog, &QProgressDialog::cancel);
    const QString refused = what + QStringLiteral("\n已到无法取消的一步，请等待完成。");
    // Runs at most once: the disabled button marks a request already made, so a later Escape or
    // close does nothing; when requestCancel refuses, the label says to wait.
    QObject::connect(&dialog, &QProgressDialog::canceled, &dialog, [&] {
        if (!cancel->isEnabled())
            return;
        cancel->setEnabled(false);
        dialog.setLabelText(progress.requestCancel() ? QStringLiteral("正在取消…") : refused);
    });
    QTimer poll;
    poll.setInterval(100);
    QObject::connect(&poll, &QTimer::timeout, &dialog, [&] {
        const qint64 total = progress.total, done = progress.done;
        if (total > 0) {
            dialog.setMaximum(1000);
            // Scaled to 1000 so large totals still fit an int: done 1000 of 4000 gives 250; done
            // beyond total is clamped to 1000.
            dialog.setValue(int(std::min<qint64>(done, total) * 1000 / total));
        }
        if (progress.pastReturn() && cancel->isEnabled()) {
            cancel->setEnabled(false);
            dialog.setLabelText(what + QStringLiteral("\n（已无法取消）"));
        }
    });
    bool finished = false;
    // The thread's finished signal reaches the GUI thread through the loop below, which stops once
    // this flag is set.
    QObject::connect(thread.get(), &QThread::finished, &dialog, [&finished] { finished = true; });
    dialog.setValue(0);
    poll.start();
    thread->start();
    // Until the window shows, the user's clicks and keys wait (a second click on the same button would
    // start the same work again); once it shows, it is modal and its 取消 is heard.
    while (!finished)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents |
                                        (dialog.isVisible() ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents));
    // The thread must have returned before `error` is read and the thread object is destroyed.
    thread->wait();
    poll.stop();
    dialog.hide();
    // A cancel request wins over an error, so work that threw because it was asked to stop gives
    // false, not the exception.
    if (progress.cancelRequested())
        return false;
    if (error)
        std::rethrow_exception(error);
    return true;
}

namespace {
// One hook shared by every background read; empty means none.
std::function<void(const Db &)> &beforeRead()
{
    static std::function<void(const Db &)> before;
    return before;
}
} // namespace

void setBeforeBackgroundRead(std::function<void(const Db &)> before) { beforeRead() = std::move(before); }

bool readInBackground(QWidget *parent, const Db &db, const QString &what, const std::function<void(const Db &)> &work,
                      ReadFrom from, double *lag)
{
    // Each read gets its own connection name, so two reads never share one.
    static std::atomic<int> serial = 0;
    WorkProgress progress;
    ConnectionSpec params = db.params();
    const bool standby = from == ReadFrom::Analyses && params.analysesFromStandby;
    if (standby)
        params.targetSession = QStringLiteral("prefer-standby");
    const QString name = QStringLiteral("qorvel-background-%1").arg(++serial);
    double behind = 0;
    const bool done = runInBackground(parent, what, progress, [&] {
        Db::withConnection(params, name, [&](Db &own) {
            // Cleared before the connection closes.
            const StopperScope stop(progress, own.dialect().canceller(own.handle()));
            if (const auto &before = beforeRead())
                before(own);
            work(own);
            if (standby)
                behind = qMax(0.0, serverstatus::standbyLag(own));
        });
    });
    // Written even after a cancel, then 0 unless the read reached its end on a standby.
    if (lag)
        *lag = behind;
    return done;
}
