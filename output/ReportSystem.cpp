#include "output/ReportSystem.h"

#include "data/DbError.h"
#include "output/Report.h"
#include "output/Snapshot.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace {

// Calls the handler's Free when the stage ends, however it ends.
struct Stage
{
    ReportSystem &system;
    const ReportSystem::Handler &handler;
    bool active;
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

bool ReportSystem::execute(const ReportProject &project, const QString &report, const ResultTable &rows)
{
    destination = settings.defaultDestination;
    fileName.clear();
    fileFormat = ReportFileFormat::Snapshot;
    nativeOutput = false;
    cancelled = false;
    m_aborted = false;
    m_pages.clear();

    if (settings.allowSetup) {
        Stage setup(*this, overrideSetup, true);
        setup.call(OverrideMode::Show);
        setup.call(OverrideMode::Wait);
    }
    if (cancelled)
        return false;

    {
        const std::unique_ptr<ReportLayout> layout = project.layout(report, rows);
        Stage status(*this, overrideStatus, settings.showStatus);
        status.call(OverrideMode::Show);
        QElapsedTimer sinceEvents;
        sinceEvents.start();
        QList<Page> pages;
        pages.reserve(layout->pageCount());
        for (int i = 0; i < layout->pageCount(); ++i) {
            // The status window repaints and its Cancel is heard a few times a second.
            if (i == 0 || sinceEvents.elapsed() >= 40) {
                if (statusText)
                    statusText(statusOf(settings.generatingFormat, i + 1));
                QCoreApplication::processEvents();
                sinceEvents.restart();
            }
            if (m_aborted)
                return false;
            pages << layout->page(i);
        }
        m_pages = std::move(pages);
    }
    output();
    return true;
}

void ReportSystem::output()
{
    switch (destination) {
    case ReportDestination::Printer:
        if (!printPages)
            throw DbError(QStringLiteral("本程序在此处不能打印。"));
        printPages(*this, m_pages, {});
        break;
    case ReportDestination::File:
        if (nativeOutput) {
            if (!printPages)
                throw DbError(QStringLiteral("本程序在此处不能写打印机格式的文件。"));
            printPages(*this, m_pages, fileName);
        } else if (fileFormat == ReportFileFormat::Pdf) {
            writePdf(fileName, m_pages, settings.jobTitle);
        } else {
            snapshot::save(fileName, m_pages);
        }
        break;
    case ReportDestination::Preview: {
        Stage preview(*this, overridePreview, true);
        preview.call(OverrideMode::Show);
        preview.call(OverrideMode::Wait);
        break;
    }
    }
}
