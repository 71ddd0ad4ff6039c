/*
 * Builds the pay-slip print. It opens the slip report, places each of the month's columns on it,
 * chooses the paper from the row's width, stretches the cut line across the sheet and loads the
 * rows to print. narrowSlipColumns then measures each shown column's caption and distinct values
 * in the report's font and in the printer's, and lists the columns that are too narrow. The two
 * Session overloads check the right to read the salary sheet before they read anything. The
 * project overloads do no check.
 */
#include "payroll/print/SlipPrint.h"

#include "data/session/Rights.h"
#include "data/session/Session.h"
#include "output/Page.h"

#include <QSet>

#include <cmath>

namespace payroll {

namespace {
// Every component placed, hidden or measured here lives on this one page of the slip report.
const QString page = QStringLiteral("report1.page1");

// Each call opens its own project from the slip report file, and callers then place the month's
// columns on it.
ReportProject slipProject()
{
    ReportProject project;
    project.setProjectFile(reportFile(QStringLiteral("rptBar.rav")));
    project.open();
    return project;
}

// The narrowest whole number of millimetres whose box holds a text of a component on one line at its
// own size, in the component's family (the preview) and in the printer's.
class NeededWidth
{
public:
    // Two measures at the component's size and weight: one in the component's own family, one in
    // the printer's family.
    explicit NeededWidth(const ReportComponent &c)
        : m_screen(c.family, c.pointSize, c.bold), m_print(printFamily(), c.pointSize, c.bold)
    {
    }
    int mm(const QString &text) const
    {
        // An empty text needs no room, so an empty caption or a blank value never widens a column.
        if (text.isEmpty())
            return 0;
        // The wider of the two renderings decides, so the text fits both the preview and the
        // paper.
        const double wide = std::max(m_screen.widthInches(text), m_print.widthInches(text));
        // Starts from the width rounded up to whole millimetres, e.g. 1.00 inch gives ceil(25.4) =
        // 26 mm.
        int mm = int(std::ceil(wide * 25.4));
        // Adds a millimetre at a time until the line room of a box that wide is no less than the
        // text's width.
        while (lineRoomInches(mm / 25.4) < wide)
            ++mm;
        return mm;
    }

private:
    LineMeasure m_screen, m_print;
};
} // namespace

void placeSlipColumns(ReportProject &project, const QList<SlipColumn> &columns)
{
    for (const SlipColumn &c : columns) {
        const QString caption = QStringLiteral("Text%1").arg(c.n);
        const QString value = QStringLiteral("DataText%1").arg(c.n);
        // A column that is not shown hides both its caption and its value, and gets no text or
        // position.
        if (!c.shown) {
            project.hide(page, caption);
            project.hide(page, value);
            continue;
        }
        // Column positions count from the row's start, so the margin is added before converting to
        // inches, e.g. leftMm 40 gives (slipMarginMm + 40) / 25.4.
        const double left = (slipMarginMm + c.leftMm) / 25.4;
        project.setText(page, caption, c.caption);
        // Caption and value get the same left and width, so each value sits under its caption.
        project.setLeftAndWidth(page, caption, left, c.widthMm / 25.4);
        project.setLeftAndWidth(page, value, left, c.widthMm / 25.4);
    }
}

QList<SlipNarrowColumn> narrowSlipColumns(ReportProject &project, const QList<SlipColumn> &columns, const ResultTable &rows)
{
    QList<SlipNarrowColumn> out;
    for (const SlipColumn &c : columns) {
        const int field = rows.columnIndex(c.field);
        // Hidden columns are skipped, and so are columns whose field is not among the rows'
        // columns.
        if (!c.shown || field < 0)
            continue;
        const NeededWidth caption(project.component(page, QStringLiteral("Text%1").arg(c.n)));
        const NeededWidth value(project.component(page, QStringLiteral("DataText%1").arg(c.n)));
        int need = caption.mm(c.caption);
        QSet<QString> measured; // a sheet repeats its defaults and round amounts
        for (int r = 0; r < rows.rowCount(); ++r)
            if (const QString text = rows.text(r, field); !measured.contains(text)) {
                measured.insert(text);
                need = std::max(need, value.mm(text));
            }
        // Only columns needing more than their width are listed, with the current width cut down
        // to whole millimetres.
        if (need > c.widthMm)
            out << SlipNarrowColumn{c.field, c.caption, int(c.widthMm), need};
    }
    return out;
}

SlipPrint slipPrint(const Session &session, int year, int month)
{
    // The right is checked before the report or the database is touched.
    rights::require(session.login, rights::Act::ReadSalary);
    SlipPrint print;
    print.project = slipProject();
    const QList<SlipColumn> columns = slipColumns(session.db, year, month);
    placeSlipColumns(print.project, columns);
    print.rowWidthMm = slipRowWidthMm(columns);
    print.paper = slipPaper(print.rowWidthMm);
    // The cut line runs between the margins, across A4 or the wider A3.
    const double sheet = print.paper.name.isEmpty() ? 11.69 : print.paper.inches.width(); // none: nothing is printed
    // Only A3 changes the report's page size; any other paper keeps the report's own page.
    if (print.paper.name == QLatin1String("A3"))
        print.project.setPageSize(QStringLiteral("report1"), print.paper.inches);
    // The cut line starts at the left margin and spans the sheet's width less both margins.
    print.project.setLeftAndWidth(page, QStringLiteral("Cut"), slipMarginMm / 25.4, sheet - 2 * slipMarginMm / 25.4);
    print.rows = slipRows(session.db, year, month);
    // Measured against the rows to print only, whereas the other overload reads its rows with
    // false as the last argument.
    print.narrow = narrowSlipColumns(print.project, columns, print.rows);
    return print;
}

QList<SlipNarrowColumn> narrowSlipColumns(const Session &session, int year, int month)
{
    rights::require(session.login, rights::Act::ReadSalary);
    // The project is only opened here so that the components' fonts can be read; nothing is
    // printed from it.
    ReportProject project = slipProject();
    const QList<SlipColumn> columns = slipColumns(session.db, year, month);
    placeSlipColumns(project, columns);
    return narrowSlipColumns(project, columns, slipRows(session.db, year, month, false));
}

} // namespace payroll
