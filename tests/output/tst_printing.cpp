/*
 * Checks the report output path from end to end. Pages built from Page items are saved and loaded
 * as snapshots, paged and zoomed by PreviewState and the preview window, narrowed by the print
 * dialog's page choice, and written to PDF files or printers. The results are then read back with
 * pdftotext, pdfinfo, pdftoppm and zbarimg to check their text and barcodes. Helpers build
 * numbered pages, stage ticket rows in a test database, and drive modal dialogs through a
 * zero-delay timer that polls until a modal widget is up. TestPrinting's slots share one temporary
 * folder, and a serial counter keeps each run's database and file names apart.
 */
#include "data/schema/Schema.h"
#include "data/engine/DbError.h"
#include "data/engine/Texts.h"
#include "output/PreviewState.h"
#include "output/Report.h"
#include "output/ReportSystem.h"
#include "output/Snapshot.h"
#include "output/gui/PrinterOutput.h"
#include "output/gui/ReportHandlers.h"
#include "output/gui/TmyPreviewFrm.h"
#include "output/gui/TmyRpSetupFrm.h"
#include "output/gui/TmyRpStatusFrm.h"
#include "production/internal/TicketPrintDb.h"
#include "production/gui/TticketFrm.h"
#include "tests/support/TestDb.h"
#include "tests/support/TestMain.h"
#include "tests/support/Workshop.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrintEngine>
#include <QPrinterInfo>
#include <QSignalSpy>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

namespace {

// `pages` pages, each with its number written on it.
QList<Page> numberedPages(int pages)
{
    // Item order is relied on elsewhere: numbersOf reads items[0] as the PageText, and
    // snapshotKeepsPages reads items[2] as the PageRect with its yellow fill.
    QList<Page> out;
    // Numbering starts at 1, so page i carries the text with i in it (page 3 reads "第3页").
    for (int i = 1; i <= pages; ++i)
        out << Page{{8.27, 11.69},
                    {PageText{QRectF(1, 1, 3, 0.5), s("第%1页").arg(i)}, PageLine{{1, 2}, {5, 2}, 1},
                     PageRect{QRectF(1, 3, 2, 1), 0.5, Qt::black, QColor(Qt::yellow)}, PageBarcode{QRectF(1, 5, 2, 0.5), s("0010000001")}}};
    return out;
}

// Standard error is not read, so only what the tool prints to standard output reaches the caller.
QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    // On a timeout this returns a message naming the program instead of output, so a caller's
    // contains() check fails and prints something readable.
    if (!p.waitForFinished(60000))
        return s("(%1 did not finish)").arg(program);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Orders M001 (steps 1 to 6, all printed, the first named 上领) and bundles 1 to `bundles` of it.
void addTickets(const Db &db, int bundles)
{
    // Each call inserts a new colour, process and make. The rows below refer to ColorID 1 and
    // ProcessID 1, so they assume these are the first such rows in the database.
    schema::insert(db, s("objColor"), {{s("ColorCode"), s("红")}});
    schema::insert(db, s("objProcess"), {{s("ProcessCode"), s("上领")}});
    const int make = schema::insert(db, s("objMake"), {{s("MakeCode"), s("M001")}}).toInt();
    // Six order steps, PorderID 1 to 6, all on the same process. Each bundle therefore yields six
    // tickets.
    for (int step = 1; step <= 6; ++step)
        schema::insert(db, s("objMakeOrder"), {{s("MakeID"), make}, {s("PorderID"), step}, {s("ProcessID"), 1}});
    // Every bundle is bed 3, colour 1 and quantity 12. Only the count of bundles varies between
    // callers.
    for (int b = 0; b < bundles; ++b)
        schema::insert(db, s("datBind"), {{s("makeID"), make}, {s("BedNo"), 3}, {s("ColorID"), 1}, {s("Qty"), 12}});
}

// Runs `work` once the next modal window is up (a setup dialog or a preview being shown by exec()).
void whenModal(std::function<void(QWidget *)> work)
{
    // The timer is armed before the caller enters exec(), so it fires inside the dialog's own
    // event loop. While no modal widget is active yet, it re-arms itself instead of running work.
    QTimer::singleShot(0, qApp, [work] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal) {
            whenModal(work);
            return;
        }
        work(modal);
    });
}

// The number written on each of `pages`, as numberedPages wrote it.
QList<int> numbersOf(const QList<Page> &pages)
{
    QList<int> out;
    for (const Page &p : pages)
        out << std::get<PageText>(p.items[0]).text.mid(1).chopped(1).toInt();
    return out;
}

// A print engine that keeps its properties, as the CUPS engine keeps the job options that Qt's print
// dialog gives it (property 0xfe00: name and value in turn); nothing is painted through it.
class OptionKeepingEngine : public QPrintEngine
{
public:
    // Every property set is stored by key. property() gives an invalid QVariant for a key never
    // set.
    QHash<int, QVariant> properties;
    void setProperty(PrintEnginePropertyKey key, const QVariant &value) override { properties[key] = value; }
    QVariant property(PrintEnginePropertyKey key) const override { return properties.value(key); }
    bool newPage() override { return true; }
    bool abort() override { return true; }
    // Every metric reads as 1.
    int metric(QPaintDevice::PaintDeviceMetric) const override { return 1; }
    QPrinter::PrinterState printerState() const override { return QPrinter::Idle; }
};

class CupsLikePrinter : public QPrinter
{
public:
    OptionKeepingEngine engine;
    // The engine member is built before the constructor body runs, so its address is valid when it
    // is handed over. The null second argument leaves no paint engine.
    CupsLikePrinter() { setEngines(&engine, nullptr); }
};

// The value stored under this key is a string list of option names and values in turn, such as
// {"page-ranges", "1,3", "job-priority", "50"}.
constexpr auto cupsOptions = QPrintEngine::PrintEnginePropertyKey(0xfe00);

} // namespace

class TestPrinting : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    // Raised by each run of ticketsPrintAndScanBack, so every backend row gets its own database
    // name and PDF file inside m_dir.
    int m_serial = 0;

private slots:
    void snapshotKeepsPages()
    {
        // Three pages survive a save and load. Comparing the encoded bytes catches any item lost
        // or altered, and the two spot checks confirm a text and a fill colour by value.
        const QList<Page> pages = numberedPages(3);
        const QString file = m_dir.filePath(s("run.ndr"));
        snapshot::save(file, pages);
        const QList<Page> back = snapshot::load(file);
        QCOMPARE(back.size(), 3);
        QCOMPARE(snapshot::encode(back), snapshot::encode(pages));
        QCOMPARE(std::get<PageText>(back[2].items[0]).text, s("第3页"));
        QCOMPARE(std::get<PageRect>(back[0].items[2]).fill, QColor(Qt::yellow));
    }

    void damagedSnapshotRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        // Each row must be refused. The message for a newer format version differs from the one
        // for damage, so the loader has to tell the two apart.
        const QByteArray good = snapshot::encode(numberedPages(2));
        QByteArray flipped = good;
        // XOR with 0x20 flips one bit of the middle byte, a change too small to show in the
        // length.
        flipped[flipped.size() / 2] = char(flipped[flipped.size() / 2] ^ 0x20);
        QByteArray newer = good;
        // Writing 9 into byte 14 makes the file claim a later format while leaving everything else
        // intact.
        newer[14] = char(9); // the format version's last byte
        // Cutting the last 40 bytes leaves a file that starts right but ends early.
        QTest::newRow("truncated") << good.left(good.size() - 40) << s("已损坏");
        QTest::newRow("a byte changed") << flipped << s("已损坏");
        QTest::newRow("another file") << QByteArray("%PDF-1.4 not ours") << s("已损坏");
        QTest::newRow("empty") << QByteArray() << s("已损坏");
        QTest::newRow("newer format") << newer << s("更新版本");
    }
    void damagedSnapshotRefused()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        const QString file = m_dir.filePath(s("bad.ndr"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        // Loading must throw a DbError whose text carries both the expected phrase and the file's
        // path. Returning normally fails the row.
        try {
            snapshot::load(file);
            QFAIL("a damaged snapshot was read");
        } catch (const DbError &e) {
            QVERIFY2(e.text().contains(message) && e.text().contains(file), qPrintable(e.text()));
        }
    }

    void pagingAndZoom()
    {
        PreviewState p;
        // With five pages, goTo clamps out-of-range numbers: 0 gives page 1 and 99 gives page 5,
        // where only "previous" is possible.
        p.setPageCount(5);
        QCOMPARE(p.statusText(), s("页 1 之 5"));
        p.goTo(0);
        QCOMPARE(p.page(), 1);
        p.goTo(99);
        QCOMPARE(p.page(), 5);
        QVERIFY(!p.hasNext() && p.hasPrevious());
        // Zoom is clamped to 10–200. Zooming out at 10 and in at 200 leaves it unchanged, and
        // zoomText shows one decimal.
        p.setZoom(5);
        QCOMPARE(p.zoom(), 10.0);
        p.zoomOut();
        QCOMPARE(p.zoom(), 10.0);
        p.setZoom(300);
        QCOMPARE(p.zoom(), 200.0);
        p.zoomIn();
        QCOMPARE(p.zoomText(), s("200.0"));
        // Tracing fitWidth: 827 / (8.27 × 100) = 1, so the zoom is 100.
        p.fitWidth(827, {8.27, 11.69}, 100);
        QCOMPARE(p.zoom(), 100.0);
        // Tracing fitPage: the width gives 100 again, but the height gives 584.5 / (11.69 × 100) =
        // 0.5. The smaller ratio wins, so the zoom is 50.
        p.fitPage({827, 584.5}, {8.27, 11.69}, 100);
        QCOMPARE(p.zoom(), 50.0);
        // Once "100.0" has one decimal, another digit is refused unless text is selected for
        // replacement. "100." and "100" still take one.
        QVERIFY(!PreviewState::zoomDigitAccepted(s("100.0"), false));
        QVERIFY(PreviewState::zoomDigitAccepted(s("100.0"), true));
        QVERIFY(PreviewState::zoomDigitAccepted(s("100."), false));
        QVERIFY(PreviewState::zoomDigitAccepted(s("100"), false));
    }

    // The preview's keys and edits over a three-page report.
    void previewKeys()
    {
        ReportSystem system;
        TmyPreviewFrm preview(system);
        preview.StartPreview(numberedPages(3));
        preview.show();
        QVERIFY(QTest::qWaitForWindowExposed(&preview));
        QCOMPARE(preview.sbarMain->currentMessage(), s("页 1 之 3"));
        QCOMPARE(preview.PageLabel->text(), s("之 3"));
        // On the first page the "first" action is off and "next" is on.
        QVERIFY(!preview.actnPage_First->isEnabled() && preview.actnPage_Next->isEnabled());

        QScrollBar *v = preview.ScrollBox1->verticalScrollBar();
        preview.ScrollBox1->setFocus();
        // End scrolls to the bottom of the page. Down there turns to the next page scrolled to its
        // top, and Up at the top of page 2 returns to page 1 scrolled to its bottom.
        QTest::keyClick(preview.ScrollBox1, Qt::Key_End);
        QCOMPARE(v->value(), v->maximum());
        QTest::keyClick(preview.ScrollBox1, Qt::Key_Down);
        QCOMPARE(preview.state().page(), 2);
        QCOMPARE(v->value(), 0);
        QTest::keyClick(preview.ScrollBox1, Qt::Key_Up);
        QCOMPARE(preview.state().page(), 1);
        QCOMPARE(v->value(), v->maximum());
        // E jumps to the last page and Ctrl+PageUp goes back one.
        QTest::keyClick(preview.ScrollBox1, Qt::Key_E);
        QCOMPARE(preview.sbarMain->currentMessage(), s("页 3 之 3"));
        QVERIFY(!preview.actnPage_Next->isEnabled() && preview.actnPage_Previous->isEnabled());
        QTest::keyClick(preview.ScrollBox1, Qt::Key_PageUp, Qt::ControlModifier);
        QCOMPARE(preview.state().page(), 2);

        // The text is selected first so the typed characters replace it, then Return commits the
        // edit.
        const auto typeInto = [](QLineEdit *edit, const char *text) {
            edit->setFocus();
            edit->selectAll();
            QTest::keyClicks(edit, QString::fromLatin1(text));
            QTest::keyClick(edit, Qt::Key_Return);
        };
        // Typed page numbers are clamped as goTo clamps them, and the committed number is left
        // selected.
        typeInto(preview.PageEdit, "0");
        QCOMPARE(preview.state().page(), 1);
        typeInto(preview.PageEdit, "99");
        QCOMPARE(preview.state().page(), 3);
        QCOMPARE(preview.PageEdit->selectedText(), s("3"));
        // The zoom box clamps the same way: "5" gives 10 and "300" shows as "200.0".
        typeInto(preview.ZoomEdit, "5");
        QCOMPARE(preview.state().zoom(), 10.0);
        QTest::keyClick(preview.ZoomEdit, Qt::Key_Minus);
        QCOMPARE(preview.state().zoom(), 10.0);
        typeInto(preview.ZoomEdit, "300");
        QCOMPARE(preview.ZoomEdit->text(), s("200.0"));
        // With a decimal already typed and nothing selected, further digits are dropped.
        preview.ZoomEdit->deselect();
        preview.ZoomEdit->end(false);
        QTest::keyClicks(preview.ZoomEdit, s("7"));
        QCOMPARE(preview.ZoomEdit->text(), s("200.0"));
        // Home and End scroll the page from the page and zoom boxes too (one of them has the focus on opening).
        for (QLineEdit *box : {preview.PageEdit, preview.ZoomEdit}) {
            box->setFocus();
            QTest::keyClick(box, Qt::Key_End);
            QCOMPARE(v->value(), v->maximum());
            QTest::keyClick(box, Qt::Key_Home);
            QCOMPARE(v->value(), v->minimum());
        }
        // A letter that means nothing selects the edit's text and is dropped.
        preview.PageEdit->setFocus();
        preview.PageEdit->deselect();
        // Q has no meaning here. It selects the page number instead of being typed.
        QTest::keyClick(preview.PageEdit, Qt::Key_Q);
        QCOMPARE(preview.PageEdit->text(), s("3"));
        QCOMPARE(preview.PageEdit->selectedText(), s("3"));

        ScriptedDialogs dialogs;
        // The queued answer "2" turns to page 2, while "two" is not a page number and leaves the
        // page where it was.
        dialogs.setNextInput(s("2"));
        preview.GotoPage1->trigger();
        QCOMPARE(preview.state().page(), 2);
        dialogs.setNextInput(s("two"));
        preview.GotoPage1->trigger();
        QCOMPARE(preview.state().page(), 2);

        // Saved and opened again, the pages are the same.
        const QString file = m_dir.filePath(s("saved"));
        // The save is given "saved" with no extension and the file is opened back as "saved.ndr",
        // so saving without a PDF filter adds the snapshot extension. Opening also resets the
        // preview to page 1.
        dialogs.setNextFileName(file);
        preview.actnFile_Save->trigger();
        dialogs.setNextFileName(file + s(".ndr"));
        preview.actnFile_Open->trigger();
        QCOMPARE(snapshot::encode(preview.pages()), snapshot::encode(numberedPages(3)));
        QCOMPARE(preview.windowTitle(), QString::fromUtf8(texts::appTitle) + s(" - [ saved.ndr ]"));
        QCOMPARE(preview.state().page(), 1);

        // X closes the preview window.
        QTest::keyClick(preview.ScrollBox1, Qt::Key_X);
        QVERIFY(!preview.isVisible());
    }

    void onePagePreview()
    {
        ReportSystem system;
        TmyPreviewFrm preview(system);
        preview.StartPreview(numberedPages(1));
        preview.show();
        QCOMPARE(preview.sbarMain->currentMessage(), s("页 1 之 1"));
        // With one page, all four navigation actions are disabled, and PageDown cannot leave page
        // 1.
        for (QAction *a : {preview.actnPage_First, preview.actnPage_Previous, preview.actnPage_Next, preview.actnPage_Last})
            QVERIFY(!a->isEnabled());
        preview.ScrollBox1->setFocus();
        QTest::keyClick(preview.ScrollBox1, Qt::Key_PageDown);
        QTest::keyClick(preview.ScrollBox1, Qt::Key_PageDown);
        QTest::keyClick(preview.ScrollBox1, Qt::Key_PageDown);
        QCOMPARE(preview.state().page(), 1);
    }

    // Taken down while the page box has the focus and a page typed in it: the box finishes its editing as
    // its window goes, and that must not reach the window's own part, already gone (it turned the page).
    void previewTakenDownWhileEditing()
    {
        ReportSystem system;
        // The preview is created on the heap so it can be deleted while its page box still holds
        // the uncommitted "2".
        auto *preview = new TmyPreviewFrm(system);
        preview->StartPreview(numberedPages(3));
        preview->show();
        preview->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(preview));
        preview->PageEdit->setFocus();
        preview->PageEdit->selectAll();
        QTest::keyClicks(preview->PageEdit, s("2"));
        QCOMPARE(QApplication::focusWidget(), preview->PageEdit);
        // The spy records every status message sent while the window is destroyed. A message
        // naming page 2 would show that the edit was committed and turned the page during
        // teardown.
        QSignalSpy status(preview->sbarMain, &QStatusBar::messageChanged);
        delete preview;
        for (const QList<QVariant> &message : status)
            QVERIFY2(!message.value(0).toString().contains(s("页 2")), qPrintable(message.value(0).toString()));
    }

    // The pages the print dialog chose are sent alone, and the printer is then told to print all it gets:
    // its own range is cleared, and so is the page-ranges option of a CUPS job, or CUPS would pick again
    // among the pages already picked ("1,3" printed page 1 only).
    void pageListLeftToTheProgram_data()
    {
        QTest::addColumn<int>("range");
        QTest::addColumn<QString>("list");
        QTest::addColumn<QList<int>>("printed");
        // The range is stored as an int and cast back. The CurrentPage row uses page 2, the
        // current page that the test passes to takeSelectedPages.
        QTest::newRow("list") << int(QPrinter::PageRange) << s("1,3") << QList<int>{1, 3};
        QTest::newRow("from-to") << int(QPrinter::PageRange) << s("2-3") << QList<int>{2, 3};
        QTest::newRow("current") << int(QPrinter::CurrentPage) << QString() << QList<int>{2};
        QTest::newRow("all") << int(QPrinter::AllPages) << QString() << QList<int>{1, 2, 3};
    }
    void pageListLeftToTheProgram()
    {
        QFETCH(int, range);
        QFETCH(QString, list);
        QFETCH(QList<int>, printed);
        CupsLikePrinter printer;
        printer.setPrintRange(QPrinter::PrintRange(range));
        if (!list.isEmpty())
            printer.setPageRanges(QPageRanges::fromString(list));
        // These options sit after the page-ranges pair. The final check proves that only that pair
        // is dropped and the rest keep their order.
        const QStringList others{s("page-set"), s("all"), s("job-priority"), s("50")};
        printer.engine.setProperty(cupsOptions, list.isEmpty() ? others : QStringList{s("page-ranges"), list} + others);
        QCOMPARE(numbersOf(takeSelectedPages(printer, numberedPages(3), 2)), printed);
        // Afterwards the printer itself must select nothing: all pages, no ranges.
        QCOMPARE(printer.printRange(), QPrinter::AllPages);
        QVERIFY(printer.pageRanges().isEmpty());
        QCOMPARE(printer.engine.property(cupsOptions).toStringList(), others);
    }

    // Without a printer (output to a PDF file) the print dialog's page list is open, and "1,3" prints
    // pages 1 and 3.
    void printDialogPageListWithoutPrinter()
    {
        ReportSystem system;
        TmyPreviewFrm preview(system);
        preview.StartPreview(numberedPages(3));
        preview.show();
        const QString pdf = m_dir.filePath(s("list.pdf"));
        bool open = false;
        // The handler is queued before the print action opens the dialog with exec(). The object
        // names are those of the widgets in Qt's own print dialog.
        whenModal([&](QWidget *modal) {
            auto *dialog = qobject_cast<QPrintDialog *>(modal);
            auto *pages = modal->findChild<QRadioButton *>(s("pagesRadioButton"));
            auto *list = modal->findChild<QLineEdit *>(s("pagesLineEdit"));
            auto *file = modal->findChild<QLineEdit *>(s("filename"));
            open = dialog && pages && list && file && pages->isEnabled() && list->isEnabled();
            // If any widget is missing or disabled, the dialog is rejected so the test does not
            // hang, and open stays false so the check below fails.
            if (!open) {
                if (dialog)
                    dialog->reject();
                return;
            }
            pages->setChecked(true);
            list->setText(s("1,3"));
            file->setText(pdf);
            dialog->accept();
        });
        preview.actnFile_Print->trigger();
        QVERIFY(open);
        // Two pages are expected. The page text is the only place the digits 2 and 3 can appear,
        // since each page's barcode data "0010000001" holds only 0s and 1s.
        QVERIFY(run(s("pdfinfo"), {pdf}).contains(QRegularExpression(s("Pages:\\s+2\n"))));
        const QString text = run(s("pdftotext"), {pdf, s("-")});
        QVERIFY2(text.contains(QLatin1Char('1')) && text.contains(QLatin1Char('3')) && !text.contains(QLatin1Char('2')), qPrintable(text));
    }

    // Every PDF the program writes has a text layer that finds what is printed: bold digits, and the
    // ideographs themselves rather than look-alike radicals; through the PDF writer and through a printer
    // writing to a file (打印机格式, the print dialog's file).
    void everyPdfIsSearchable()
    {
        // One page with bold Latin text and CJK words is written twice: once through writePdf and
        // once through a high-resolution printer set to PDF output.
        const QList<Page> pages{Page{{8.27, 11.69},
                                     {PageText{QRectF(1, 1, 3, 0.5), s("QA-001"), s("Noto Sans CJK SC"), 12, true},
                                      PageText{QRectF(1, 2, 5, 0.5), s("工序 裁片 白色"), s("Noto Sans CJK SC"), 10.5}}}};
        const QString written = m_dir.filePath(s("writer.pdf"));
        QVERIFY(writePdf(written, pages, s("t")));
        const QString printed = m_dir.filePath(s("printer.pdf"));
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(printed);
        QVERIFY(printOnPrinter(printer, pages));
        for (const QString &pdf : {written, printed}) {
            const QString text = run(s("pdftotext"), {pdf, s("-")});
            for (const QString &word : {s("QA-001"), s("工序"), s("裁片"), s("白色")})
                QVERIFY2(text.contains(word), qPrintable(s("%1: %2 not in %3").arg(QFileInfo(pdf).fileName(), word, text)));
        }
    }

    // The preview's 保存 (the PDF writer) and 打印到文件 (a printer writing a file) shrink and cut a line
    // alike, whatever their resolutions: an amount in boxes from too narrow to just wide enough, in the
    // screen's family and the printer's. A box as wide as the line and its gap cuts nothing.
    void savedAndPrintedFilesCutAlike()
    {
        const QString amount = s("5924.37");
        Page page{{11.69, 8.27}, {}};
        QList<double> widths; // inches
        // The width the amount needs at 9 points, plus 0.03 inch for its gap.
        const double needed = lineWidthInches(amount, printFamily(), 9) + 0.03;
        // Boxes grow from 55% of that width in steps of 2% while below 105%, about 25 boxes. The
        // exact width is then appended last.
        for (double w = needed * 0.55; w < needed * 1.05; w += needed * 0.02)
            widths << w;
        widths << needed;
        for (int i = 0; i < widths.size(); ++i)
            page.items << PageText{QRectF(0.5, 0.3 + i * 0.25, widths[i], 0.22), amount, s("Noto Sans CJK SC"), 9, false,
                                   Qt::AlignRight | Qt::AlignVCenter};
        const QString saved = m_dir.filePath(s("saved.pdf"));
        QVERIFY(writePdf(saved, {page}, s("t")));
        const QString printed = m_dir.filePath(s("printed.pdf"));
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(printed);
        QVERIFY(printOnPrinter(printer, {page}));
        // Each line's text, top to bottom.
        const auto lines = [&](const QString &pdf) {
            QStringList out;
            const QRegularExpression word(s("<word [^>]*>([^<]*)</word>"));
            for (const QRegularExpressionMatch &m : word.globalMatch(run(s("pdftotext"), {s("-bbox"), pdf, s("-")})))
                out << m.captured(1);
            return out;
        };
        const QStringList a = lines(saved), b = lines(printed);
        // Both files must agree word for word. The narrowest box ends with the ellipsis, and the
        // exact-width box keeps the full amount.
        QCOMPARE(a.size(), widths.size());
        QCOMPARE(a, b);
        QVERIFY2(a.first().endsWith(QChar(0x2026)), qPrintable(a.join(QLatin1Char(' ')))); // the narrowest is cut
        QCOMPARE(a.last(), amount);
    }

    // 保存 (a dialog titled in Chinese): the filter chosen decides the format and the extension; a file that the name with its added
    // extension would replace is replaced only after the question.
    void previewSaveFollowsFilter_data()
    {
        QTest::addColumn<bool>("pdf");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<bool>("replace");
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("format"); // what the file holds afterwards
        // The extension is added only when the typed name lacks the filter's own, compared without
        // regard to case. So "d.PDF" stays as it is, and "c.ndr" under the PDF filter becomes
        // "c.ndr.pdf".
        QTest::newRow("PDF, no extension") << true << s("a") << false << false << s("a.pdf") << s("pdf");
        QTest::newRow("snapshot, no extension") << false << s("b") << false << false << s("b.ndr") << s("ndr");
        QTest::newRow("PDF named .ndr") << true << s("c.ndr") << false << false << s("c.ndr.pdf") << s("pdf");
        QTest::newRow("PDF in capitals") << true << s("d.PDF") << false << false << s("d.PDF") << s("pdf");
        QTest::newRow("existing, replaced") << false << s("e") << true << true << s("e.ndr") << s("ndr");
        // When the question is declined, the existing file keeps its old bytes.
        QTest::newRow("existing, kept") << true << s("f") << true << false << s("f.pdf") << s("old");
    }
    void previewSaveFollowsFilter()
    {
        QFETCH(bool, pdf);
        QFETCH(QString, typed);
        QFETCH(bool, exists);
        QFETCH(bool, replace);
        QFETCH(QString, written);
        QFETCH(QString, format);
        QTemporaryDir dir;
        const QString file = dir.filePath(written);
        // The old file is made under the final name, with the extension already added, so the
        // overwrite question must concern that name and not the typed one.
        if (exists) {
            QFile old(file);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old");
        }
        ReportSystem system;
        TmyPreviewFrm preview(system);
        preview.StartPreview(numberedPages(2));
        ScriptedDialogs dialogs;
        // An empty filter string leaves the save on its default, the snapshot format.
        dialogs.setNextFileName(dir.filePath(typed), pdf ? s("PDF文件 (PDF) (*.pdf)") : QString());
        dialogs.setNextConfirm(replace);
        preview.actnFile_Save->trigger();
        // messages[0] is the save dialog's title. A second message appears only when a file is
        // about to be replaced.
        QCOMPARE(dialogs.messages.size(), exists ? 2 : 1); // the dialog, and the question when there is one
        QCOMPARE(dialogs.messages[0], s("保存")); // the dialog's title, in the program's language
        if (exists)
            QVERIFY2(dialogs.messages[1].contains(s("已经存在")), qPrintable(dialogs.messages[1]));
        // The folder must hold exactly the one expected file, so no extra or temporary file is
        // left behind.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{written});
        QFile back(file);
        QVERIFY(back.open(QIODevice::ReadOnly));
        const QByteArray bytes = back.readAll();
        if (format == s("pdf"))
            QVERIFY(bytes.startsWith("%PDF"));
        else if (format == s("ndr"))
            QCOMPARE(snapshot::encode(snapshot::load(file)), snapshot::encode(numberedPages(2)));
        else
            QCOMPARE(bytes, QByteArray("old"));
    }

    // The setup dialog's file names and formats, and what each destination enables.
    void setupRules_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("native");
        // Format indexes: 0 is the snapshot (.ndr), 1 is the printer's own output (.prn, native)
        // and 2 is PDF. Surrounding spaces are trimmed before the extension is added.
        QTest::newRow("snapshot gets its extension") << 0 << s(" /tmp/out/ticket ") << s("/tmp/out/ticket.ndr") << false;
        // A point anywhere in the path, even in a folder name like "out.old", stops the extension
        // from being added.
        QTest::newRow("a point anywhere: no extension") << 0 << s("/tmp/out.old/ticket") << s("/tmp/out.old/ticket") << false;
        QTest::newRow("printer's own output") << 1 << s("/tmp/out/ticket") << s("/tmp/out/ticket.prn") << true;
        QTest::newRow("pdf") << 2 << s("/tmp/out/ticket") << s("/tmp/out/ticket.pdf") << false;
    }
    void setupRules()
    {
        QFETCH(int, format);
        QFETCH(QString, typed);
        QFETCH(QString, file);
        QFETCH(bool, native);
        ReportSystem system;
        system.settings.copies = 2;
        TmyRpSetupFrm setup(system);
        // The copies count comes from the settings. Collate and duplex start unchecked.
        setup.prepare();
        QCOMPARE(setup.cboxFormat->currentText(), s("报表快照格式 (NDR)"));
        QCOMPARE(setup.CopiesED->text(), s("2"));
        QVERIFY(!setup.CollateCK->isChecked() && !setup.DuplexCK->isChecked());
        // With no printer installed, only the preview is offered. The two radio buttons are
        // re-enabled by hand so the clicks below test the same rules on any machine.
        if (setup.PrinterLabel->text() == s("系统没有安装打印机!")) {
            // Without a printer only the preview is offered.
            QVERIFY(setup.PreviewRB->isChecked());
            QVERIFY(!setup.PrinterRB->isEnabled() && !setup.FileRB->isEnabled() && !setup.CopiesED->isEnabled());
            setup.FileRB->setEnabled(true);
            setup.PrinterRB->setEnabled(true);
        }
        // The printer enables copies and duplex but not the file name. The preview disables all
        // print options, and a file enables its name and format but not the printer setup button.
        setup.PrinterRB->click();
        QVERIFY(setup.CopiesED->isEnabled() && setup.DuplexCK->isEnabled() && !setup.editFileName->isEnabled());
        setup.PreviewRB->click();
        QVERIFY(!setup.CopiesED->isEnabled() && !setup.CollateCK->isEnabled() && !setup.DuplexCK->isEnabled());
        setup.FileRB->click();
        QVERIFY(setup.editFileName->isEnabled() && setup.cboxFormat->isEnabled() && !setup.SetupBB->isEnabled());
        // OK stays disabled until the file name holds something besides spaces.
        QVERIFY(!setup.bbtnOK->isEnabled());
        setup.editFileName->setText(s("   "));
        QVERIFY(!setup.bbtnOK->isEnabled());
        setup.editFileName->setText(typed);
        QVERIFY(setup.bbtnOK->isEnabled());
        setup.cboxFormat->setCurrentIndex(format);
        setup.CopiesED->setText(s("3"));
        // Checking duplex maps to ReportDuplex::Vertical in the saved settings.
        setup.DuplexCK->setChecked(true);
        setup.bbtnOK->click();
        QCOMPARE(setup.result(), int(QDialog::Accepted));
        QCOMPARE(system.destination, ReportDestination::File);
        QCOMPARE(system.fileName, file);
        QCOMPARE(system.nativeOutput, native);
        QCOMPARE(system.settings.copies, 3);
        QCOMPARE(system.settings.duplex, ReportDuplex::Vertical);
    }

    // Tickets staged on each engine, laid out by the shipped project and written to PDF: every ticket of
    // the first page scans back to its number, and the PDF's text can be searched.
    void ticketsPrintAndScanBack_data() { addBackendRows(); }
    void ticketsPrintAndScanBack()
    {
        QFETCH(QString, backend);
        const Db db = createTestDatabase(backend, m_dir.path(), s("print%1").arg(++m_serial));
        // Each bundle's six tickets fill one row of four and one of two. Nine bundles therefore
        // give 18 rows holding 54 tickets.
        addTickets(db, 9); // 9 bundles × 6 steps: 18 rows, 54 tickets
        const tickets::StagedPrint print = tickets::stage(db, s("clerk"), 1, 9);
        QCOMPARE(print.rows.rowCount(), 18);

        ReportProject project;
        project.setProjectFile(reportFile(s("ticket.rav")));
        project.open();
        ReportSystem system;
        const QString pdf = m_dir.filePath(s("tickets%1.pdf").arg(m_serial));
        // This replaces the setup dialog. On Show, it sends the output to a PDF file without
        // asking.
        system.overrideSetup = [&](ReportSystem &r, OverrideMode mode) {
            if (mode == OverrideMode::Show) {
                r.destination = ReportDestination::File;
                r.fileFormat = ReportFileFormat::Pdf;
                r.fileName = pdf;
            }
        };
        QStringList progress;
        // Each progress text is collected so the first one can be checked.
        system.statusText = [&](const QString &text) { progress << text; };
        QVERIFY(system.execute(project, s("report1"), print.rows));
        // 18 rows at seven rows to a page gives pages of 7, 7 and 4 rows.
        QCOMPARE(system.pages().size(), 3); // seven rows of tickets to a page
        QCOMPARE(progress.value(0), s("Generating page 1"));

        const QString prefix = m_dir.filePath(s("page%1").arg(m_serial));
        // pdftoppm renders only page 1 at 300 dpi and names its image with the prefix plus
        // "-1.png".
        run(s("pdftoppm"), {s("-r"), s("300"), s("-png"), s("-f"), s("1"), s("-l"), s("1"), pdf, prefix});
        QStringList read = run(s("zbarimg"), {s("-q"), s("--nodbus"), prefix + s("-1.png")}).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Both lists are sorted so the order in which zbarimg finds the codes does not matter.
        read.sort();
        QStringList expected;
        for (int row = 0; row < 7; ++row)
            for (int p = 1; p <= 4; ++p) {
                const QVariant code = print.rows.value(row, print.rows.columnIndex(s("barcode%1").arg(p)));
                // A row for a bundle's last two tickets leaves barcode3 and barcode4 null, so
                // those columns are skipped.
                if (!code.isNull())
                    expected << s("CODE-128:") + code.toString();
            }
        expected.sort();
        // Rows 0 to 5 hold bundles 1 to 3 (18 tickets). Row 6 holds bundle 4's first four, giving
        // 22.
        QCOMPARE(expected.size(), 22); // bundles 1 to 3 and four tickets of bundle 4
        QCOMPARE(read, expected);
        const QString text = run(s("pdftotext"), {s("-f"), s("1"), s("-l"), s("1"), pdf, s("-")});
        QVERIFY2(text.contains(s("上领")) && text.contains(s("M001")) && text.contains(s("0010000001")), qPrintable(text));
    }

    // Where the machine has a virtual printer (cups-pdf), the tickets go to it as to a real printer, and
    // the job it writes scans back.
    void ticketsOnVirtualPrinter()
    {
        QString queue;
        // A queue counts as the virtual printer when its make and model names CUPS-PDF. The last
        // such queue found is used.
        for (const QPrinterInfo &p : QPrinterInfo::availablePrinters())
            if (p.makeAndModel().contains(s("CUPS-PDF"), Qt::CaseInsensitive))
                queue = p.printerName();
        if (queue.isEmpty())
            QSKIP("no cups-pdf printer on this machine; the tickets are checked through PDF files instead");
        // cups-pdf writes into the folder its configuration names, usually ~/PDF of the job's owner.
        QString out = QDir::home().filePath(s("PDF"));
        QFile conf(s("/etc/cups/cups-pdf.conf"));
        // Only an "Out " line in the configuration overrides the default folder, with ${HOME}
        // replaced by the home path.
        if (conf.open(QIODevice::ReadOnly))
            for (const QByteArray &line : conf.readAll().split('\n'))
                if (line.startsWith("Out "))
                    out = QString::fromUtf8(line.mid(4).trimmed()).replace(s("${HOME}"), QDir::homePath());
        // One second earlier than now, so a file stamped within the same second still counts as
        // new.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);

        ResultTable rows(tickets::printColumns());
        for (int b = 1; b <= 3; ++b) {
            // Columns 0–3 hold the bundle, 4–7 the process, and 8–11 the barcode: the process
            // padded to three digits, then the bundle padded to seven. For process 4 of bundle 3
            // that gives "0040000003".
            ResultTable::Row row(33);
            for (int p = 0; p < 4; ++p) {
                row[p] = b;                                                   // BindID
                row[4 + p] = p + 1;                                           // ProcessID
                row[8 + p] = s("%1%2").arg(p + 1, 3, 10, QLatin1Char('0')).arg(b, 7, 10, QLatin1Char('0'));
            }
            rows.addRow(row);
        }
        ReportProject project;
        project.setProjectFile(reportFile(s("ticket.rav")));
        project.open();
        ReportSystem system;
        attachReportWindows(system, nullptr);
        system.overrideSetup = [&](ReportSystem &r, OverrideMode mode) {
            if (mode == OverrideMode::Show) {
                r.destination = ReportDestination::Printer;
                r.settings.printerName = queue;
                r.settings.jobTitle = s("tickets-test");
            }
        };
        // An empty status handler means no status window is shown during the run.
        system.overrideStatus = {};
        QVERIFY(system.execute(project, s("report1"), rows));
        QString job;
        // Polls every 100 ms, up to 300 times (30 s), for a non-empty PDF newer than before. The
        // pattern follows the job title "tickets-test".
        for (int wait = 0; wait < 300 && job.isEmpty(); ++wait) {
            QTest::qWait(100);
            for (const QFileInfo &f : QDir(out).entryInfoList({s("*tickets*test*.pdf")}, QDir::Files, QDir::Time))
                if (f.lastModified() >= before && f.size() > 0)
                    job = f.filePath();
        }
        if (job.isEmpty())
            QSKIP("the cups-pdf queue wrote no file within 30 s (is cupsd running?)");
        QTest::qWait(500); // let the writer finish the file
        const QString png = m_dir.filePath(s("queued"));
        run(s("pdftoppm"), {s("-r"), s("300"), s("-png"), s("-f"), s("1"), s("-l"), s("1"), job, png});
        QStringList read = run(s("zbarimg"), {s("-q"), s("--nodbus"), png + s("-1.png")}).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Three bundles of four tickets give 12 codes on the first page.
        QCOMPARE(read.size(), 12);
        QVERIFY(read.contains(s("CODE-128:0040000003")));
        // The job's PDF is removed so it does not build up in the queue's output folder.
        QFile::remove(job);
    }

    // Cancel in the status window stops the run: nothing is written.
    void cancelStopsGeneration()
    {
        ResultTable rows(tickets::printColumns());
        // Only the first column of each of the 200 rows is filled.
        for (int i = 0; i < 200; ++i)
            rows.addRow({i + 1});
        ReportProject project;
        project.setProjectFile(reportFile(s("ticket.rav")));
        project.open();
        ReportSystem system;
        attachReportWindows(system, nullptr);
        const QString file = m_dir.filePath(s("cancelled.ndr"));
        system.overrideSetup = [&](ReportSystem &r, OverrideMode mode) {
            if (mode == OverrideMode::Show) {
                r.destination = ReportDestination::File;
                r.fileName = file;
            }
        };
        // The original handler is kept and called first, so the real status window is built and
        // shown before it is looked up.
        const ReportSystem::Handler status = system.overrideStatus;
        QString shownCaption;
        system.overrideStatus = [&](ReportSystem &r, OverrideMode mode) {
            status(r, mode);
            if (mode != OverrideMode::Show)
                return;
            auto *dialog = qApp->findChild<TmyRpStatusFrm *>();
            // Searching the top-level widgets finds the status window when it is not a child of
            // the application object.
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *d = qobject_cast<TmyRpStatusFrm *>(w))
                    dialog = d;
            QVERIFY(dialog);
            shownCaption = dialog->CancelButton->text();
            // The click is queued, so it lands after this handler returns, while pages are being
            // generated.
            QTimer::singleShot(0, dialog->CancelButton, &QPushButton::click);
        };
        // A cancelled run returns false, and no snapshot file may exist afterwards.
        QVERIFY(!system.execute(project, s("report1"), rows));
        QCOMPARE(shownCaption, s("Cancel"));
        QVERIFY(!QFile::exists(file));
    }

    // The status window (its Cancel the only button) stays while the pages are written: its text follows
    // the pages written, and Cancel there stops the run and leaves no file.
    void statusFollowsWriting_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("written") << false;
        QTest::newRow("cancelled while writing") << true;
    }
    void statusFollowsWriting()
    {
        QFETCH(bool, cancel);
        ResultTable rows(tickets::printColumns());
        for (int i = 0; i < 40; ++i)
            rows.addRow({i + 1});
        ReportProject project;
        project.setProjectFile(reportFile(s("ticket.rav")));
        project.open();
        ReportSystem system;
        attachReportWindows(system, nullptr);
        const QString file = m_dir.filePath(s("status-%1.pdf").arg(cancel));
        system.overrideSetup = [&](ReportSystem &r, OverrideMode mode) {
            if (mode == OverrideMode::Show) {
                r.destination = ReportDestination::File;
                r.fileFormat = ReportFileFormat::Pdf;
                r.fileName = file;
            }
        };
        const ReportSystem::Handler status = system.overrideStatus;
        QStringList shown;
        bool visibleWhileWriting = false;
        Qt::WindowFlags flags;
        QString caption;
        system.overrideStatus = [&](ReportSystem &r, OverrideMode mode) {
            status(r, mode);
            if (mode != OverrideMode::Show)
                return;
            TmyRpStatusFrm *dialog = nullptr;
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *d = qobject_cast<TmyRpStatusFrm *>(w))
                    dialog = d;
            QVERIFY(dialog);
            flags = dialog->windowFlags();
            caption = dialog->TitleLabel->text();
            // The window's own status function is captured by value and called first, so the label
            // already holds the new text when it is read.
            const auto show = r.statusText;
            r.statusText = [&, show, dialog](const QString &text) {
                show(text);
                shown << dialog->StatusLabel->text();
                // On the first "Printing page" text the window must still be visible. In the
                // cancelling row, Cancel is clicked there, during writing.
                if (text.startsWith(s("Printing page"))) {
                    visibleWhileWriting = dialog->isVisible();
                    if (cancel)
                        dialog->CancelButton->click();
                }
            };
        };
        // execute succeeds only when no cancel was made, and the file exists in exactly that case.
        QCOMPARE(system.execute(project, s("report1"), rows), !cancel);
        // No frame of the window manager's (which draws its own minimise, maximise and close whatever the
        // window asks): the window's caption is its own.
        QVERIFY(flags & Qt::FramelessWindowHint);
        QCOMPARE(caption, system.settings.titleStatus);
        QVERIFY2(shown.contains(s("Printing page 1")), qPrintable(shown.join(s(", "))));
        QVERIFY(visibleWhileWriting);
        QCOMPARE(QFile::exists(file), !cancel);
    }

    // The cutter's way: 工票预览, the two numbers, the setup dialog, the preview.
    void ticketPreviewFromBundleRegister_data() { addBackendRows(); }
    void ticketPreviewFromBundleRegister()
    {
        QFETCH(QString, backend);
        Workshop w(backend, 0);
        addTickets(w.dc.mainDb, 3);
        auto *form = w.open<TticketFrm>("caTicket");
        auto *button = form->findChild<QPushButton *>(s("BitBtn1"));
        QVERIFY(button && button->isEnabled());
        QCOMPARE(form->RvSystem1().settings.jobTitle, s("工票")); // a saved PDF's title, as the command line's

        // Each answer is checked as soon as it is given; a cancelled box ends the command quietly.
        const QString invalid = s("无效的正整数,请重新录入!");
        // Each entry gives the answers to the "from" and "to" boxes, where nullopt stands for a
        // cancelled box, and the messages expected in order. An invalid or cancelled first answer
        // ends the command before the second box.
        const struct
        {
            std::optional<QString> first, last;
            QStringList shown;
        } answers[] = {{s("0"), {}, {s("从:"), invalid}},
                       {s("-3"), {}, {s("从:"), invalid}},
                       {s("abc"), {}, {s("从:"), invalid}},
                       {s("1"), s("x"), {s("从:"), s("到:"), invalid}},
                       {std::nullopt, {}, {s("从:")}},
                       {s("1"), std::nullopt, {s("从:"), s("到:")}}};
        for (const auto &a : answers) {
            w.dialogs.messages.clear();
            w.dialogs.setNextInput(a.first);
            // A second answer is queued only when the "to" box is expected to be asked, so queued
            // answers never carry over into the next entry.
            if (a.shown.contains(s("到:")))
                w.dialogs.setNextInput(a.last);
            button->click();
            QCOMPARE(w.dialogs.messages, a.shown);
        }
        w.dialogs.messages.clear();

        QString setupTitle, status;
        int pages = 0;
        // The setup dialog is answered with the preview. The inner handler is queued before OK is
        // clicked, so it catches the preview shown by the next exec().
        whenModal([&](QWidget *setup) {
            setupTitle = setup->windowTitle();
            auto *ok = setup->findChild<QPushButton *>(s("bbtnOK"));
            setup->findChild<QRadioButton *>(s("PreviewRB"))->click();
            whenModal([&](QWidget *window) {
                auto *preview = qobject_cast<TmyPreviewFrm *>(window);
                // If the active modal widget is not the preview, the handler does nothing.
                if (!preview)
                    return;
                status = preview->sbarMain->currentMessage();
                pages = int(preview->pages().size());
                preview->actnFile_Exit->trigger();
            });
            ok->click();
        });
        w.dialogs.setNextInput(s("1"));
        // Bundles 1 to 3: each gives two rows, six rows in all, which fit on one page of seven
        // rows.
        w.dialogs.setNextInput(s("3"));
        button->click();
        QCOMPARE(setupTitle, s("Output Options"));
        QCOMPARE(status, s("页 1 之 1"));
        QCOMPARE(pages, 1);
        QCOMPARE(w.dialogs.messages, (QStringList{s("从:"), s("到:")})); // and no error
        QCOMPARE(w.dc.mainDb.scalar(s("SELECT count(*) FROM temprint")).toInt(), 6);
    }
};

QORVEL_TEST_MAIN(TestPrinting)
#include "tst_printing.moc"
