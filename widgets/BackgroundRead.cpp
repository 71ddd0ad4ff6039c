#include "widgets/BackgroundRead.h"

#include "data/engine/Texts.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProgressDialog>
#include <QThread>

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>

namespace {
struct Shared
{
    std::mutex lock;
    std::function<void()> cancel; // set while the statement may run
    bool cancelled = false;
    std::exception_ptr error;
};
} // namespace

bool readInBackground(QWidget *parent, const Db &db, const QString &what, const std::function<void(const Db &)> &work)
{
    static std::atomic<int> serial = 0;
    const auto shared = std::make_shared<Shared>();
    const ConnectionSpec params = db.spec();
    const QString name = QStringLiteral("qorvel-background-%1").arg(++serial);
    std::unique_ptr<QThread> thread(QThread::create([shared, params, name, &work] {
        try {
            Db::withConnection(params, name, [&](Db &own) {
                {
                    const std::lock_guard<std::mutex> lock(shared->lock);
                    if (shared->cancelled)
                        return;
                    shared->cancel = own.dialect().canceller(own.handle());
                }
                try {
                    work(own);
                } catch (...) {
                    const std::lock_guard<std::mutex> lock(shared->lock);
                    shared->cancel = nullptr;
                    throw;
                }
                const std::lock_guard<std::mutex> lock(shared->lock);
                shared->cancel = nullptr; // before the connection closes
            });
        } catch (...) {
            shared->error = std::current_exception();
        }
    }));

    QProgressDialog progress(what, QStringLiteral("取消"), 0, 0, parent);
    progress.setWindowTitle(QString::fromUtf8(texts::appTitle));
    progress.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setMinimumDuration(300);
    progress.setAutoReset(false);
    progress.setAutoClose(false);
    const auto cancel = [&] {
        progress.setLabelText(QStringLiteral("正在取消…"));
        const std::lock_guard<std::mutex> lock(shared->lock);
        if (shared->cancelled)
            return;
        shared->cancelled = true;
        if (shared->cancel)
            shared->cancel();
    };
    // 取消, and Escape, which closes the window.
    QObject::connect(&progress, &QProgressDialog::canceled, &progress, cancel);
    QObject::connect(&progress, &QDialog::rejected, &progress, cancel);
    bool finished = false;
    QObject::connect(thread.get(), &QThread::finished, &progress, [&finished] { finished = true; });
    progress.setValue(0);
    thread->start();
    // Until the window shows, the user's clicks and keys wait (a second click on the same button would
    // start the same read again); once it shows, it is modal and its 取消 is heard.
    while (!finished)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents |
                                        (progress.isVisible() ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents));
    thread->wait();
    progress.reset();
    if (shared->cancelled)
        return false;
    if (shared->error)
        std::rethrow_exception(shared->error);
    return true;
}
