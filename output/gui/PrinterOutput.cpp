/*
 * Helps print pages on a QPrinter. selectedPages and takeSelectedPages cut out the pages the print
 * dialog chose and clear the printer's range so it is not applied twice. keepPageListOpen keeps
 * the dialog's page-range controls usable, and printOnPrinter paints the pages with copies and a
 * way to stop.
 */
#include "output/gui/PrinterOutput.h"

#include "data/engine/DbError.h"
#include "output/ReportSystem.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFile>
#include <QObject>
#include <QComboBox>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrintEngine>
#include <QPrinter>
#include <QRadioButton>

QList<Page> selectedPages(const QPrinter &printer, const QList<Page> &pages, int currentPage)
{
    switch (printer.printRange()) {
    case QPrinter::CurrentPage:
        // currentPage counts from 1; a number outside the pages yields one default-constructed
        // Page.
        return {pages.value(currentPage - 1)};
    case QPrinter::PageRange: {
        QList<Page> out;
        const QPageRanges ranges = printer.pageRanges();
        for (int i = 1; i <= pages.size(); ++i)
            if (ranges.isEmpty() ? (i >= printer.fromPage() && i <= printer.toPage()) : ranges.contains(i))
                out << pages[i - 1];
        return out;
    }
    case QPrinter::AllPages:
    case QPrinter::Selection:
        break;
    }
    return pages;
}

QList<Page> takeSelectedPages(QPrinter &printer, const QList<Page> &pages, int currentPage)
{
    const QList<Page> chosen = selectedPages(printer, pages, currentPage);
    // The chosen pages are already cut out, so a range left on the printer, or in the CUPS options
    // below, would select from the shortened list a second time.
    printer.setPrintRange(QPrinter::AllPages);
    printer.setPageRanges(QPageRanges());
    // The job options that Qt's print dialog gives a CUPS printer: name and value in turn (the engine's
    // property 0xfe00). Other engines keep none.
    const auto cupsOptions = QPrintEngine::PrintEnginePropertyKey(0xfe00);
    if (QPrintEngine *engine = printer.printEngine()) {
        const QStringList options = engine->property(cupsOptions).toStringList();
        QStringList kept;
        // Options are walked in name-value pairs and only page-ranges pairs are dropped; the
        // engine is updated only when something was dropped.
        for (qsizetype i = 0; i + 1 < options.size(); i += 2)
            if (options[i] != QLatin1String("page-ranges"))
                kept << options[i] << options[i + 1];
        if (kept.size() != options.size())
            engine->setProperty(cupsOptions, kept);
    }
    return chosen;
}

void keepPageListOpen(QPrintDialog &dialog)
{
    const auto open = [&dialog] {
        for (const char *name : {"pagesRadioButton", "pagesLineEdit"})
            if (auto *w = dialog.findChild<QWidget *>(QLatin1String(name)))
                w->setEnabled(true);
    };
    // Qt greys them out again whenever another printer is chosen, and when the dialog is first shown.
    if (auto *printers = dialog.findChild<QComboBox *>(QStringLiteral("printers")))
        QObject::connect(printers, &QComboBox::currentIndexChanged, &dialog, open);
    struct OnShow : QObject
    {
        std::function<void()> work;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Show)
                work();
            // Returning false lets the dialog handle its Show event as usual; the filter is the
            // dialog's child, so it is destroyed with it.
            return false;
        }
    };
    auto *onShow = new OnShow;
    onShow->setParent(&dialog);
    onShow->work = open;
    dialog.installEventFilter(onShow);
    open();
}

bool printOnPrinter(QPrinter &printer, const QList<Page> &pages, const PageProgress &progress)
{
    QList<Page> run = pages;
    const int copies = printer.copyCount();
    // A printer that cannot make copies itself gets the pages repeated: 3 pages and 2 copies
    // become 6 pages in the order 1, 2, 3, 1, 2, 3.
    if (!printer.supportsMultipleCopies() && copies >= 2) {
        printer.setCopyCount(1);
        for (int i = 1; i < copies; ++i)
            run += pages;
    }
    bool stopped = false;
    const PageProgress watch = [&](int page) { return !(stopped = progress && !progress(page)); };
    const bool painted = paintPages(printer, run, printFamily(), watch);
    if (stopped) {
        // Nothing goes to the printer; a file begun for the printer's own output is removed.
        printer.abort();
        if (!printer.outputFileName().isEmpty())
            QFile::remove(printer.outputFileName());
        return false;
    }
    if (!painted || printer.printerState() == QPrinter::Error)
        throw DbError(printer.outputFileName().isEmpty()
                          ? QStringLiteral("打印机“%1”无法打印。").arg(printer.printerName())
                          : QStringLiteral("无法写入文件“%1”。").arg(printer.outputFileName()));
    return true;
}
