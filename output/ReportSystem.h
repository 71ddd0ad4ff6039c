#pragma once

#include "output/Page.h"

#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

class ReportLayout;
class ReportProject;
class ResultTable;

enum class ReportDestination { Preview, Printer, File };
// The formats of a run to a file, in the order the setup dialog lists them.
enum class ReportFileFormat { Snapshot, PrinterOutput, Pdf };
enum class ReportDuplex { Simplex, Vertical, Horizontal };
// The stage of a window that a run hands to its handler: make it, show it, wait for it, free it.
enum class OverrideMode { Create, Show, Wait, Free };

struct ReportSettings
{
    QString titleSetup = QStringLiteral("Output Options");
    QString titleStatus = QStringLiteral("Report Status");
    QString titlePreview = QStringLiteral("Report Preview");
    QString jobTitle = QStringLiteral("ReportPrinter Report");
    QString generatingFormat = QStringLiteral("Generating page %p");
    QString printingFormat = QStringLiteral("Printing page %p");

    // What the setup dialog may offer.
    bool allowSetup = true, allowCopies = true, allowCollate = true, allowDuplex = true;
    bool allowDestPreview = true, allowDestPrinter = true, allowDestFile = true;
    bool allowPrinterSetup = true, allowPreviewSetup = true;
    // How a run goes.
    bool showStatus = true, allowPrintFromPreview = true, previewModal = true;

    ReportDestination defaultDestination = ReportDestination::Preview;
    QString printerName; // empty: the system's default printer
    int copies = 1;
    bool collate = false;
    ReportDuplex duplex = ReportDuplex::Simplex;

    int previewWidth = 615, previewHeight = 450;
    double zoom = 100, zoomStep = 10;
    int pageStep = 1;
};

// A report run in three stages, each of which a handler may show a window for: setup (where the output
// goes), generation (page after page, with progress and a way to stop) and output (printer, file or
// preview). Without handlers a run goes to its default destination unseen.
class ReportSystem
{
public:
    using Handler = std::function<void(ReportSystem &, OverrideMode)>;

    ReportSettings settings;
    Handler overrideSetup, overrideStatus, overridePreview;
    // Where the status window shows the progress text, while pages are generated or printed.
    std::function<void(const QString &)> statusText;
    // Prints the pages on settings.printerName, or into `file` as the printer's own output when `file` is
    // given. The output library has no printer; the user interface provides one. Throws DbError on failure.
    std::function<void(ReportSystem &, const QList<Page> &pages, const QString &file)> printPages;
    // Called after pages were printed from the preview.
    std::function<void()> afterPreviewPrint;

    // The run, as the setup stage leaves it.
    ReportDestination destination = ReportDestination::Preview;
    QString fileName;
    ReportFileFormat fileFormat = ReportFileFormat::Snapshot;
    bool nativeOutput = false; // a run to a file writes the printer's own output
    bool cancelled = false;    // set by the setup stage: the run ends before generating

    // Stops the generation of pages, or their writing or printing, at the next page.
    void abort() { m_aborted = true; }
    bool aborted() const { return m_aborted; }
    // The progress of the pages being written or printed: the status text a few times a second (the
    // printing format), and the status window repaints and hears its Cancel. False once the run is stopped.
    bool outputProgress(int page);

    // Runs `report` of the open `project` over `rows`. False when the run was cancelled or aborted before
    // any output; DbError when the report or its output fails (the windows of the stages are freed first).
    bool execute(const ReportProject &project, const QString &report, const ResultTable &rows);

    // The pages of the last run. A run to the preview lays out its first page before the preview opens
    // and every other page when it is first shown (or when all are needed, to print or save them).
    int pageCount() const;
    const Page &page(int index); // from 0
    const QList<Page> &pages();  // every page (what a snapshot keeps)

    // The progress text of `format` for page `page` (from 1).
    static QString statusOf(const QString &format, int page);

    ReportSystem();
    ~ReportSystem();
    ReportSystem(const ReportSystem &) = delete;
    ReportSystem &operator=(const ReportSystem &) = delete;

private:
    bool output();
    bool progress(const QString &format, int page);
    bool m_aborted = false;
    QElapsedTimer m_sinceEvents;
    std::unique_ptr<ResultTable> m_rows;   // what the layout reads
    std::unique_ptr<ReportLayout> m_layout;
    QList<Page> m_pages;
    QList<bool> m_laidOut;
};
