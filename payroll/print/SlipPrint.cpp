#include "payroll/print/SlipPrint.h"

#include "data/session/Rights.h"
#include "data/session/Session.h"

namespace payroll {

void placeSlipColumns(ReportProject &project, const QList<SlipColumn> &columns)
{
    const QString page = QStringLiteral("report1.page1");
    for (const SlipColumn &c : columns) {
        const QString caption = QStringLiteral("Text%1").arg(c.n);
        const QString value = QStringLiteral("DataText%1").arg(c.n);
        if (!c.shown) {
            project.hide(page, caption);
            project.hide(page, value);
            continue;
        }
        project.setText(page, caption, c.caption);
        project.setLeftAndWidth(page, caption, c.leftMm / 25.4, c.widthMm / 25.4);
        project.setLeftAndWidth(page, value, c.leftMm / 25.4, c.widthMm / 25.4);
    }
}

SlipPrint slipPrint(const Session &session, int year, int month)
{
    rights::require(session.login, rights::Act::ReadSalary);
    SlipPrint print;
    print.project.setProjectFile(reportFile(QStringLiteral("rptBar.rav")));
    print.project.open();
    const QList<SlipColumn> columns = slipColumns(session.db, year, month);
    placeSlipColumns(print.project, columns);
    print.rowWidthMm = slipRowWidthMm(columns);
    print.paper = slipPaper(print.rowWidthMm);
    if (print.paper.name == QLatin1String("A3")) {
        // The cut line runs across the wider sheet as it does across A4.
        const QString page = QStringLiteral("report1.page1");
        const QRectF cut = print.project.component(page, QStringLiteral("Cut")).box;
        print.project.setPageSize(QStringLiteral("report1"), print.paper.inches);
        print.project.setLeftAndWidth(page, QStringLiteral("Cut"), cut.left(), print.paper.inches.width() - 2 * cut.left());
    }
    print.rows = slipRows(session.db, year, month);
    return print;
}

} // namespace payroll
