/*
 * Shows the change log in three ways: the 操作记录 form, a worker's monthly pay history, and an
 * order's or bundle's history opened from a grid menu. The form builds an audit::Filter from its
 * date, user, kind and worker pickers and reads auditlog::entries through readTable. The two
 * history windows read on the workspace's session, then show the rows in a modal dialog whose grid
 * has the sort and export menu. addHistoryAction adds a menu entry that builds a Filter from the
 * grid's current row and opens showHistory.
 */
#include "admin/gui/AuditForms.h"
#include "admin/gui/AuditHistory.h"

#include "admin/AuditLog.h"
#include "data/rules/Pickers.h"
#include "widgets/DateBox.h"
#include "widgets/ErrorDisplay.h"
#include "widgets/FormKit.h"
#include "widgets/GridMenu.h"
#include "widgets/ResultModel.h"
#include "widgets/TMyDBGrid.h"
#include "widgets/TableModel.h"
#include "widgets/WindowWorkspace.h"

#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Every caption and object name in this file is written as a UTF-8 literal and converted through
// this helper.
QString s(const char *utf8) { return QString::fromUtf8(utf8); }
} // namespace

TauditFrm::TauditFrm(WindowWorkspace &ws, QWidget *parent)
    : AnalysisForm(ws, s("TauditFrm"), s("操作记录"),
                   s("谁在何时、从哪里做了什么改动：改动前后的内容；工价、扎的件数或所属制单改动时，工资变动的总额和每人的金额。"
                     "删除的记录原样保留。选好日期和条件后按“查询”；右键可导至EXCEL。"),
                   parent)
{
    grid()->setObjectName(s("grdList"));
    const QDate today = QDate::currentDate();
    // The default range runs from seven days ago to today, the same span the constructor's first
    // query uses.
    cbbDateB = datePicker(this, s("cbbDateB"), today.addDays(-7));
    cbbDateE = datePicker(this, s("cbbDateE"), today);
    edtUser = new QLineEdit(this);
    edtUser->setObjectName(s("edtUser"));
    edtUser->setPlaceholderText(s("全部用户"));
    cbbKind = new QComboBox(this);
    cbbKind->setObjectName(s("cbbKind"));
    // The first entry carries an empty string as its data, so f.kind is empty when every kind is
    // wanted.
    cbbKind->addItem(s("全部操作"), QString());
    for (const auto &[code, caption] : audit::kinds())
        cbbKind->addItem(caption, code);
    QList<PaddedItem> staff;
    // If the staff list cannot be read, staff stays empty and the picker is empty, but the form
    // still opens.
    guarded(this, [&] { staff = pickers::staffItems(ws.dc.mainDb, pickers::Staff::WithDepartment); });
    cbbStaff = picker(this, s("cbbStaff"), staff, 40);
    // No selection (index -1) means every worker; the 全部员工 button puts the picker back into this
    // state.
    cbbStaff->setCurrentIndex(-1);
    auto *clearStaff = new QPushButton(s("全部员工"), this);
    clearStaff->setObjectName(s("btnAllStaff"));
    auto *ok = greenButton(this, s("btnOK"), s("查询"));
    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(s("日期"), this));
    top->addWidget(cbbDateB);
    top->addWidget(new QLabel(s("-"), this));
    top->addWidget(cbbDateE);
    top->addWidget(new QLabel(s("用户"), this));
    top->addWidget(edtUser);
    top->addWidget(new QLabel(s("操作"), this));
    top->addWidget(cbbKind);
    top->addStretch();
    auto *second = new QHBoxLayout;
    second->addWidget(new QLabel(s("员工"), this));
    second->addWidget(cbbStaff);
    second->addWidget(clearStaff);
    second->addWidget(ok);
    second->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(second);
    layout->addWidget(grid(), 1);
    resize(1000, 560);
    connect(ok, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(clearStaff, &QPushButton::clicked, this, [this] { cbbStaff->setCurrentIndex(-1); });
    // The last week's entries at once: what the window is opened for most.
    btnOKClick();
}

void TauditFrm::btnOKClick()
{
    guarded(this, [&] {
        audit::Filter f;
        f.from = cbbDateB->date();
        f.to = cbbDateE->date();
        f.user = edtUser->text().trimmed();
        f.kind = cbbKind->currentData().toString();
        // A staffId of 0 stands for every worker whenever no worker is chosen.
        f.staffId = cbbStaff->currentIndex() < 0 ? 0 : chosen(cbbStaff);
        // The login is copied so the lambda, which captures by value, builds its Session on
        // whatever Db readTable passes to it.
        const CurrentLogin login = m_ws.login;
        std::optional<ResultTable> t = readTable([=](const Db &db) { return auditlog::entries(Session{db, login}, f); });
        // When readTable yields no table, the grid keeps the rows it already had.
        if (t)
            show(std::move(*t), {{s("auditID"), 50}, {s("at"), 140}, {s("userName"), 80}, {s("via"), 50}, {s("kind"), 90},
                                 {s("target"), 160}, {s("payMoved"), 70}, {s("detail"), 420}});
    });
}

void showPayHistory(QWidget *parent, WindowWorkspace &ws, int staffId, const QString &name, int year, int month)
{
    guarded(parent, [&] {
        // The read comes before the dialog is built, so a failing read is reported by guarded and
        // no window opens.
        const ResultTable t = auditlog::payHistory(ws.session(), staffId, year, month);
        QDialog dialog(parent);
        dialog.setObjectName(s("TpayHistoryDlg"));
        dialog.setWindowTitle(s("工资来历 - %1年%2月 %3")
                                  .arg(year)
                                  .arg(month)
                                  .arg(name));
        auto *grid = new TMyDBGrid(&dialog);
        grid->setObjectName(s("grdHistory"));
        // The model and grid are children of the stack-allocated dialog and are destroyed with it
        // when this scope ends.
        auto *model = new ResultModel(t, &dialog);
        grid->setResultModel(model);
        makeSortExportMenu(grid);
        // Column widths are set by field name, so the widths still apply if the column order of
        // the result changes.
        for (const auto &[field, width] : {std::pair{"what", 70}, {"dateD", 85}, {"target", 330}, {"qty", 50}, {"money", 70},
                                           {"who", 110}, {"at", 140}, {"via", 50}})
            grid->setColumnWidthByField(QLatin1String(field), width);
        auto *layout = new QVBoxLayout(&dialog);
        layout->addWidget(new QLabel(s("本月每条计件记录（谁录入、何时、从哪里），以及此后改变其工资的每项改动及其金额："), &dialog));
        layout->addWidget(grid, 1);
        dialog.resize(1000, 520);
        dialog.exec();
    });
}

void showHistory(QWidget *parent, WindowWorkspace &ws, const audit::Filter &filter, const QString &title)
{
    guarded(parent, [&] {
        const ResultTable t = auditlog::entries(ws.session(), filter);
        QDialog dialog(parent);
        dialog.setObjectName(s("THistoryDlg"));
        dialog.setWindowTitle(s("历史记录 - ") + title);
        auto *grid = new TMyDBGrid(&dialog);
        grid->setObjectName(s("grdHistory"));
        auto *model = new ResultModel(t, &dialog);
        grid->setResultModel(model);
        makeSortExportMenu(grid);
        for (const auto &[field, width] : {std::pair{"auditID", 50}, {"at", 140}, {"userName", 80}, {"via", 50}, {"kind", 90},
                                           {"target", 160}, {"payMoved", 70}, {"detail", 420}})
            grid->setColumnWidthByField(QLatin1String(field), width);
        auto *layout = new QVBoxLayout(&dialog);
        layout->addWidget(grid, 1);
        dialog.resize(1100, 480);
        dialog.exec();
    });
}

void addHistoryAction(QMenu *menu, TMyDBGrid *grid, WindowWorkspace &ws, const QString &makeColumn, const QString &bindColumn)
{
    menu->addSeparator();
    QAction *history = menu->addAction(s("历史记录"));
    history->setObjectName(s("popHistory"));
    // ws is captured by reference, so the workspace must outlive the grid that owns this action;
    // the column names are captured by value.
    QObject::connect(history, &QAction::triggered, grid, [grid, &ws, makeColumn, bindColumn] {
        const QModelIndex current = grid->currentIndex();
        // Nothing happens when the grid has no current cell or no table model.
        if (!current.isValid() || !grid->tableModel())
            return;
        // The record is fetched at the row sourceRow gives for the view's current row, not at the
        // view row directly.
        const QSqlRecord row = grid->tableModel()->record(grid->sourceRow(current.row()));
        audit::Filter f;
        QString title;
        // A bind column, when given, takes precedence, and the make column is then not read.
        if (!bindColumn.isEmpty()) {
            f.bindId = row.value(bindColumn).toInt();
            title = s("票号%1").arg(f.bindId);
        } else {
            f.makeId = row.value(makeColumn).toInt();
            // The order's code goes into the title only when the row has a MakeCode column;
            // otherwise the title is just 制单.
            title = row.indexOf(s("MakeCode")) >= 0 ? s("制单 ") + row.value(s("MakeCode")).toString() : s("制单");
        }
        // An id that is 0, for example from an empty cell, opens no window.
        if (f.bindId > 0 || f.makeId > 0)
            showHistory(grid, ws, f, title);
    });
}
