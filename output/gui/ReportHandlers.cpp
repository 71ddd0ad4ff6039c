/*
 * Connects a report run's setup, status and preview hooks to this program's dialogs, and its page
 * printing to the platform's printers. Each hook is a lambda that takes a mode: Create builds the
 * window under the owner, Show runs it, Wait blocks only for a modeless preview, and Free deletes
 * it. All three lambdas share one Windows record through a shared_ptr, so the record lives as long
 * as any hook does. Its QPointer fields turn null when a window is deleted elsewhere, so Show,
 * Wait and Free then do nothing for that window.
 */
#include "output/gui/ReportHandlers.h"

#include "data/engine/DbError.h"
#include "output/ReportSystem.h"
#include "output/gui/PrinterOutput.h"
#include "output/gui/TmyPreviewFrm.h"
#include "output/gui/TmyRpSetupFrm.h"
#include "output/gui/TmyRpStatusFrm.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPrintDialog>
#include <QPrintEngine>
#include <QPrinter>
#include <QPushButton>
#include <QThread>
#include <functional>

namespace {
struct Windows
{
    QPointer<TmyRpSetupFrm> setup;
    QPointer<TmyRpStatusFrm> status;
    QPointer<TmyPreviewFrm> preview;
};
} // namespace

void attachReportWindows(ReportSystem &system, QWidget *owner)
{
    auto windows = std::make_shared<Windows>();
    // Guarded, so if the owner is gone before a Create, the window is made with no parent rather
    // than a dangling one.
    QPointer<QWidget> parent(owner);
    system.overrideSetup = [windows, parent](ReportSystem &run, OverrideMode mode) {
        switch (mode) {
        case OverrideMode::Create:
            windows->setup = new TmyRpSetupFrm(run, parent);
            break;
        case OverrideMode::Show:
            if (TmyRpSetupFrm *dialog = windows->setup.data()) {
                dialog->prepare();
                // Rejecting the setup dialog is the only way this hook cancels the run.
                if (dialog->exec() != QDialog::Accepted)
                    run.cancelled = true;
            }
            break;
        case OverrideMode::Wait:
            break;
        case OverrideMode::Free:
            delete windows->setup;
            break;
        }
    };
    system.overrideStatus = [windows, parent](ReportSystem &run, OverrideMode mode) {
        switch (mode) {
        case OverrideMode::Create:
            windows->status = new TmyRpStatusFrm(run, parent);
            break;
        case OverrideMode::Show:
            if (TmyRpStatusFrm *dialog = windows->status.data()) {
                // The status callback holds the label through a QPointer, so text sent after the
                // dialog is deleted is dropped.
                QPointer<QLabel> label = dialog->StatusLabel;
                run.statusText = [label](const QString &text) {
                    if (label)
                        label->setText(text);
                };
                dialog->CancelButton->setText(QStringLiteral("Cancel"));
                dialog->show();
            }
            break;
        case OverrideMode::Wait:
            break;
        case OverrideMode::Free:
            // The callback is cleared before the dialog goes, so the run stops sending text to it.
            run.statusText = {};
            delete windows->status;
            break;
        }
    };
    system.overridePreview = [windows, parent](ReportSystem &run, OverrideMode mode) {
        switch (mode) {
        case OverrideMode::Create:
            windows->preview = new TmyPreviewFrm(run, parent);
            // The callback is copied when the preview is created, so run.afterPreviewPrint must
            // already be set by then.
            windows->preview->afterPrint = run.afterPreviewPrint;
            break;
        case OverrideMode::Show:
            if (TmyPreviewFrm *window = windows->preview.data()) {
                window->StartPreview(run);
                if (run.settings.previewModal)
                    window->exec();
                else
                    window->show();
            }
            break;
        case OverrideMode::Wait:
            // A modal preview has already closed when exec returned, so only a modeless one is
            // waited for. The loop pumps events in 250 ms slices and sleeps 20 ms until the window
            // is hidden or deleted.
            while (!run.settings.previewModal) {
                const TmyPreviewFrm *window = windows->preview.data();
                if (!window || !window->isVisible())
                    break;
                QCoreApplication::processEvents(QEventLoop::AllEvents, 250);
                QThread::msleep(20);
            }
            break;
        case OverrideMode::Free:
            delete windows->preview;
            break;
        }
    };
    system.printPages = [](ReportSystem &run, const QList<Page> &pages, const QString &file) {
        QPrinter printer(QPrinter::HighResolution);
        if (!run.settings.printerName.isEmpty())
            printer.setPrinterName(run.settings.printerName);
        printer.setDocName(run.settings.jobTitle);
        // A copy count of zero or less still prints once, so 0 becomes 1.
        printer.setCopyCount(qMax(1, run.settings.copies));
        printer.setCollateCopies(run.settings.collate);
        // Settings other than Simplex and Vertical fall through to short-side duplex.
        printer.setDuplex(run.settings.duplex == ReportDuplex::Simplex    ? QPrinter::DuplexNone
                          : run.settings.duplex == ReportDuplex::Vertical ? QPrinter::DuplexLongSide
                                                                          : QPrinter::DuplexShortSide);
        // A non-empty file name sends the output to that file instead of the printer.
        if (!file.isEmpty())
            printer.setOutputFileName(file);
        // Each printed page is passed to outputProgress. If it stops the job, printOnPrinter
        // abandons it.
        printOnPrinter(printer, pages, [&run](int page) { return run.outputProgress(page); });
    };
}
