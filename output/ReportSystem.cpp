/*
 * Runs a report. execute resets the run and lets the setup handler choose the destination. It then
 * lays out pages over its own copy of the rows under the status handler, and output prints them,
 * writes a file or opens the preview. Each handler window lives in a Stage, so its Free call
 * follows even when a page throws or the run returns early. Each page is laid out at most once, on
 * its first request through page.
 */
#include "output/ReportSystem.h"

#include "data/engine/DbError.h"
#include "output/Report.h"
#include "output/Snapshot.h"
#include "data/export/ResultTable.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace {

// Calls the handler's Free when the stage ends, however it ends.
struct Stage
{
    ReportSystem &system;
    const ReportSystem::Handler &handler;
    bool active;
    // A stage is active only when it is asked for and has a non-empty handler; an inactive one
    // calls nothing, not even Free.
    Stage(ReportSystem &s, const ReportSystem::Handler &h, bool on) : system(s), handler(h), active(on && h)
    {
        if (active)
            handler(system, OverrideMode::Create);
    }
    void call(OverrideMode mode) const
    {
        if (active)
            handler(system, mode);
    }
    ~Stage()
    {
        if (active)
            handler(system, OverrideMode::Free);
    }
    Stage(const Stage &) = delete;
    Stage &operator=(const Stage &) = delete;
};

} // namespace

QString ReportSystem::statusOf(const QString &format, int page)
{
    QString text = format;
    return text.replace(QLatin1String("%p"), QString::number(page));
}

ReportSystem::ReportSystem() = default;
ReportSystem::~ReportSystem() = default;

int ReportSystem::pageCount() const
{
    return int(m_pages.size());
}

const Page &ReportSystem::page(int index)
{
    // The layout is asked for each page only once, and the page is then kept; index must be below
    // pageCount, since m_laidOut and m_pages are sized to the layout's page count.
    if (!m_laidOut[index]) {
        m_pages[index] = m_layout->page(index);
        m_laidOut[index] = true;
    }
    return m_pages[index];
}

const QList<Page> &ReportSystem::pages()
{
    // Calling page for each index fills every entry not yet laid out, so the returned list is
    // complete.
    for (int i = 0; i < pageCount(); ++i)
        page(i);
    return m_pages;
}

bool ReportSystem::execute(const ReportProject &project, const QString &report, const ResultTable &rows)
{
    destination = settings.defaultDestination;
    fileName.clear();
    fileFormat = ReportFileFormat::Snapshot;
    nativeOutput = false;
    cancelled = false;
    m_aborted = false;
    m_layout.reset();
    // The layout holds a reference to its rows, so the run keeps its own copy, which lives as long
    // as m_layout whatever happens to the caller's table.
    m_rows = std::make_unique<ResultTable>(rows);
    m_pages.clear();
    m_laidOut.clear();

    if (settings.allowSetup) {
        Stage setup(*this, overrideSetup, true);
        setup.call(OverrideMode::Show);
        setup.call(OverrideMode::Wait);
    }
    if (cancelled)
        return false;

    m_layout = project.layout(report, *m_rows);
    m_pages.resize(m_layout->pageCount());
    m_laidOut.fill(false, m_layout->pageCount());
    {
        // The status window stays through the writing or printing of the pages, which takes longer than
        // their layout; the preview shows itself once the status window is gone.
        Stage status(*this, overrideStatus, settings.showStatus);
        status.call(OverrideMode::Show);
        // The preview needs its first page only; it lays out the others as they are shown.
        const int generated = destination == ReportDestination::Preview ? 1 : pageCount();
        // Invalidating the timer makes the first progress call show its text and process events at
        // once.
        m_sinceEvents.invalidate();
        for (int i = 0; i < generated; ++i) {
            // Page numbers in the text count from 1. An abort heard here ends the run with no
            // output, and the status Stage frees its window on the way out.
            if (!progress(settings.generatingFormat, i + 1))
                return false;
            page(i);
        }
        if (destination != ReportDestination::Preview) {
            m_sinceEvents.invalidate();
            return output();
        }
    }
    return output();
}

bool ReportSystem::progress(const QString &format, int page)
{
    // The status window repaints and its Cancel is heard a few times a second.
    if (!m_sinceEvents.isValid() || m_sinceEvents.elapsed() >= 40) {
        if (statusText)
            statusText(statusOf(format, page));
        QCoreApplication::processEvents();
        m_sinceEvents.start();
    }
    return !m_aborted;
}

bool ReportSystem::outputProgress(int page)
{
    return progress(settings.printingFormat, page);
}

bool ReportSystem::output()
{
    const PageProgress watch = [this](int page) { return outputProgress(page); };
    switch (destination) {
    case ReportDestination::Printer:
        if (!printPages)
            throw DbError(QStringLiteral("本程序在此处不能打印。"));
        // An empty file name means the printer itself; the run succeeds unless abort was called
        // while printing.
        printPages(*this, pages(), {});
        return !m_aborted;
    case ReportDestination::File:
        if (nativeOutput) {
            if (!printPages)
                throw DbError(QStringLiteral("本程序在此处不能写打印机格式的文件。"));
            printPages(*this, pages(), fileName);
            return !m_aborted;
        }
        if (fileFormat == ReportFileFormat::Pdf)
            return writePdf(fileName, pages(), settings.jobTitle, watch);
        snapshot::save(fileName, pages());
        return true;
    case ReportDestination::Preview: {
        Stage preview(*this, overridePreview, true);
        preview.call(OverrideMode::Show);
        preview.call(OverrideMode::Wait);
        return true;
    }
    }
    return true;
}
