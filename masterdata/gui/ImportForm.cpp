/*
 * A form that previews an import from a spreadsheet file as a dry run, shows every line's verdict
 * with a tinted background, and writes only after a confirmation. preview reads the file into
 * m_sheet, runs the chosen importer with dryRun set, and passes the outcome to show, which keeps
 * it in m_outcome and sets the grid, the summary and the buttons. runImport reads the file again
 * and compares the fresh dry run with the one the user saw before it runs for real. A file watcher
 * and a single-shot timer preview the file again by themselves when it changes on disk.
 */
#include "masterdata/gui/ImportForm.h"

#include "data/engine/DbError.h"
#include "data/export/CsvWriter.h"
#include "masterdata/Import.h"
#include "payroll/SalaryImport.h"
#include "production/OrderImport.h"
#include "widgets/Dialogs.h"
#include "widgets/ErrorDisplay.h"
#include "widgets/ResultModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QFileSystemWatcher>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QString s(const char *utf8) { return QString::fromUtf8(utf8); }

// The verdicts with their rows tinted: refused red, new green, changed amber.
class VerdictColours : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    // The tint is chosen from the third column's text, matched against kindText, so it relies on
    // the outcome table's third column holding the verdict kind. Every other role passes through
    // unchanged.
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::BackgroundRole)
            return QIdentityProxyModel::data(index, role);
        const QString kind = QIdentityProxyModel::data(index.siblingAtColumn(2), Qt::DisplayRole).toString();
        if (kind == importing::kindText(importing::Kind::Refused))
            return QColor(255, 210, 210);
        if (kind == importing::kindText(importing::Kind::New))
            return QColor(210, 255, 210);
        if (kind == importing::kindText(importing::Kind::Changed))
            return QColor(255, 240, 200);
        return {};
    }
};

} // namespace

ImportForm::ImportForm(const Session &session, QWidget *parent)
    : WorkForm(s("导入"),
               s("选择 .xlsx 或 .csv 文件，先预览每一行的结果：新增、修改（改动的内容）、不变、拒绝（原因）。"
                 "点击“导入”才写入，全部写入或全部不写入；导入从不删除。标题行的列名与导出的相同。"),
               parent),
      m_session(session)
{
    setObjectName(s("ImportForm"));
    m_what = new QComboBox;
    // setWhat and run convert between this index and What with a plain cast, so these items must
    // stay in What's order.
    m_what->addItems({s("员工登记"), s("部门、工序、颜色或尺码登记"), s("制单（数量、工序工价）"), s("工资表（手填项目）")});
    m_year = new QSpinBox;
    m_year->setRange(2004, 9999);
    m_month = new QSpinBox;
    m_month->setRange(1, 12);
    // Defaults to the previous month; addMonths(-1) in January gives December of the previous
    // year.
    const QDate lastMonth = QDate::currentDate().addMonths(-1);
    m_year->setValue(lastMonth.year());
    m_month->setValue(lastMonth.month());
    m_file = new QLineEdit;
    m_file->setReadOnly(true);
    m_sheetName = new QLineEdit;
    // The trimmed name is passed to readFile; left empty, only the placeholder shows.
    m_sheetName->setPlaceholderText(s("第一个"));
    m_sheetName->setMaximumWidth(120);
    auto *choose = new QPushButton(s("选择文件…"));
    m_addMissing = new QCheckBox(s("未登记的颜色、尺码、工序加入登记"));
    m_skipRefused = new QCheckBox(s("跳过被拒绝的行"));
    m_hideUnchanged = new QCheckBox(s("不显示不变的行"));
    // Unchanged lines are hidden by default, so the grid shows only what an import would write or
    // refuse.
    m_hideUnchanged->setChecked(true);
    m_summary = new QLabel;
    m_summary->setWordWrap(true);
    m_model = new ResultModel(this);
    auto *colours = new VerdictColours(this);
    colours->setSourceModel(m_model);
    m_grid = new QTableView;
    m_grid->setModel(colours);
    // The grid only shows verdicts; nothing in it can be edited.
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->horizontalHeader()->setStretchLastSection(true);
    m_grid->verticalHeader()->hide();
    auto *again = new QPushButton(s("重新预览"));
    m_import = new QPushButton(s("导入"));
    m_save = new QPushButton(s("导出结果…"));
    // Both buttons stay disabled until show has an outcome that allows them.
    m_import->setEnabled(false);
    m_save->setEnabled(false);

    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(s("导入")));
    top->addWidget(m_what);
    top->addWidget(new QLabel(s("年份")));
    top->addWidget(m_year);
    top->addWidget(new QLabel(s("月份")));
    top->addWidget(m_month);
    top->addStretch();
    auto *file = new QHBoxLayout;
    file->addWidget(new QLabel(s("文件")));
    file->addWidget(m_file, 1);
    file->addWidget(choose);
    file->addWidget(new QLabel(s("工作表")));
    file->addWidget(m_sheetName);
    auto *ticks = new QHBoxLayout;
    ticks->addWidget(m_addMissing);
    ticks->addWidget(m_skipRefused);
    ticks->addStretch();
    ticks->addWidget(m_hideUnchanged);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_summary, 1);
    buttons->addWidget(again);
    buttons->addWidget(m_save);
    buttons->addWidget(m_import);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(file);
    layout->addLayout(ticks);
    layout->addWidget(m_grid, 1);
    layout->addLayout(buttons);

    connect(choose, &QPushButton::clicked, this, &ImportForm::chooseFile);
    connect(again, &QPushButton::clicked, this, [this] {
        if (!m_file->text().isEmpty())
            preview(m_file->text());
    });
    connect(m_import, &QPushButton::clicked, this, &ImportForm::runImport);
    connect(m_save, &QPushButton::clicked, this, &ImportForm::saveVerdicts);
    // Another importer gives other verdicts for the same file, so the file is previewed again.
    connect(m_what, &QComboBox::currentIndexChanged, this, [this](int index) {
        setWhat(What(index));
        if (!m_file->text().isEmpty())
            preview(m_file->text());
    });
    // These two ticks change only what is shown and whether the import button is enabled, so the
    // last outcome is redrawn without reading the file.
    connect(m_skipRefused, &QCheckBox::toggled, this, [this] { show(m_outcome); });
    connect(m_hideUnchanged, &QCheckBox::toggled, this, [this] { show(m_outcome); });
    // Adding missing colours, sizes and processes changes the verdicts, so the importer runs
    // again.
    connect(m_addMissing, &QCheckBox::toggled, this, [this] {
        if (!m_file->text().isEmpty())
            preview(m_file->text());
    });
    // A file changed on disk (the user corrects it in the spreadsheet program beside) is previewed again
    // by itself; editors that save by writing a new file and renaming it drop the watch, so it is set again.
    m_watch = new QFileSystemWatcher(this);
    // A save can signal fileChanged several times; start restarts the running timer, so one
    // preview follows 400 ms after the last signal.
    m_reread = new QTimer(this);
    m_reread->setSingleShot(true);
    m_reread->setInterval(400);
    connect(m_watch, &QFileSystemWatcher::fileChanged, m_reread, qOverload<>(&QTimer::start));
    connect(m_reread, &QTimer::timeout, this, [this] {
        // While an editor replaces the file it may not exist for a moment; a later change signal
        // will start the timer again.
        if (m_file->text().isEmpty() || !QFileInfo::exists(m_file->text()))
            return;
        // Watched afresh: a file renamed over the old one may still be listed while the old one is watched.
        if (!m_watch->files().isEmpty())
            m_watch->removePaths(m_watch->files());
        // preview adds the watch again, since the watch list was just emptied.
        preview(m_file->text());
    });
    // Set through setWhat, with the box's signals blocked, so no preview runs before a file is
    // chosen.
    setWhat(What::Staff);
    resize(900, 560);
}

void ImportForm::setWhat(What what)
{
    // Without the blocker, setting the index would fire the box's handler, which calls setWhat
    // again and may start a preview.
    const QSignalBlocker block(m_what);
    m_what->setCurrentIndex(int(what));
    for (QWidget *w : {static_cast<QWidget *>(m_year), static_cast<QWidget *>(m_month)})
        w->setEnabled(what == What::Salary);
    // Only the order import adds missing entries; options reads isEnabled too, so a tick left from
    // another importer is ignored.
    m_addMissing->setEnabled(what == What::Order);
}

void ImportForm::setMonth(int year, int month)
{
    m_year->setValue(year);
    m_month->setValue(month);
}

importing::Options ImportForm::options(bool dryRun) const
{
    importing::Options o;
    o.dryRun = dryRun;
    o.addMissing = m_addMissing->isEnabled() && m_addMissing->isChecked();
    o.skipRefused = m_skipRefused->isChecked();
    return o;
}

importing::Outcome ImportForm::run(const importing::Options &o) const
{
    // Salary breaks out of the switch to the return below, and so would any other index.
    switch (What(m_what->currentIndex())) {
    case What::Staff:
        return registerimport::importStaff(m_session, m_sheet, o);
    case What::Registers:
        return registerimport::importRegister(m_session, m_sheet, o);
    case What::Order:
        return orderimport::importOrder(m_session, m_sheet, o);
    case What::Salary:
        break;
    }
    return salaryimport::importSalary(m_session, m_year->value(), m_month->value(), m_sheet, o);
}

bool ImportForm::preview(const QString &fileName)
{
    m_file->setText(fileName);
    // Only one file is watched at a time: choosing another file drops the old watch.
    if (!m_watch->files().contains(fileName)) {
        if (!m_watch->files().isEmpty())
            m_watch->removePaths(m_watch->files());
        m_watch->addPath(fileName);
    }
    // When guarded returns false, the grid and summary are emptied by showing an empty outcome.
    const bool ok = guarded(this, [&] {
        m_sheet = sheets::readFile(fileName, m_sheetName->text().trimmed());
        show(run(options(true)));
    });
    if (!ok)
        show({});
    return ok;
}

// Keeps the outcome for the ticks, runImport and saveVerdicts. Grid row r is hidden by verdict r,
// so the table's rows follow the verdicts' order.
void ImportForm::show(const importing::Outcome &outcome)
{
    m_outcome = outcome;
    m_model->setTable(outcome.table());
    for (int r = 0; r < outcome.verdicts.size(); ++r)
        m_grid->setRowHidden(r, m_hideUnchanged->isChecked() && outcome.verdicts[r].kind == importing::Kind::Unchanged);
    m_grid->resizeColumnsToContents();
    m_grid->resizeRowsToContents();
    const int refused = outcome.count(importing::Kind::Refused);
    const int writes = outcome.count(importing::Kind::New) + outcome.count(importing::Kind::Changed);
    // With no verdicts the summary is left empty rather than showing a summary of nothing.
    QString text = outcome.verdicts.isEmpty() ? QString() : outcome.summary();
    if (refused > 0 && !m_skipRefused->isChecked())
        text += s("。有被拒绝的行时不导入（可勾选“跳过被拒绝的行”）");
    m_summary->setText(text);
    // For example, 3 new lines and 1 refused with the tick off leave the button disabled; ticking
    // it enables it.
    m_import->setEnabled(writes > 0 && (refused == 0 || m_skipRefused->isChecked()));
    m_save->setEnabled(!outcome.verdicts.isEmpty());
}

void ImportForm::chooseFile()
{
    const QString file = Dialogs::instance().openFileName(this, s("选择要导入的文件"), s("电子表格 (*.xlsx *.csv *.txt)"));
    if (!file.isEmpty())
        preview(file);
}

// The outcome and sheet are copied before the question is asked, so a preview started by the
// watcher while the dialog is open cannot change what is compared afterwards.
void ImportForm::runImport()
{
    // What the question below is about: the rows as previewed and their verdicts.
    const importing::Outcome asked = m_outcome;
    const sheets::Sheet previewed = m_sheet;
    const int writes = m_outcome.count(importing::Kind::New) + m_outcome.count(importing::Kind::Changed);
    const int refused = m_outcome.count(importing::Kind::Refused);
    QString question = s("将写入%1行（%2）").arg(writes).arg(m_outcome.summary());
    if (refused > 0)
        question += s("，被拒绝的%1行不导入").arg(refused);
    if (!Dialogs::instance().confirm(this, question + s("。继续吗？")))
        return;
    guarded(this, [&] {
        // What is written is what the preview showed, or nothing: the file must still hold the rows
        // previewed (a new row's values are in no verdict) and the registers must still give them the
        // same verdicts (another user's change, another month chosen).
        m_sheet = sheets::readFile(m_file->text(), m_sheetName->text().trimmed());
        const importing::Outcome now = run(options(true));
        // Any change aborts: different file rows, different verdicts, or different entries that
        // would be added, such as when another user edited a register or another month was chosen.
        if (m_sheet.rows != previewed.rows || now.verdicts != asked.verdicts || now.added != asked.added) {
            show(now);
            Dialogs::instance().message(this, s("文件或登记在预览之后有了改动，没有导入任何内容。已重新预览，请核对后再点“导入”。"));
            return;
        }
        // The importer still decides on its own; if it finds nothing writable, written stays false
        // and the message says nothing was imported.
        const importing::Outcome done = run(options(false));
        show(done);
        Dialogs::instance().message(this, done.written ? s("已导入：%1").arg(done.summary())
                                                       : s("没有导入任何内容：%1").arg(done.summary()));
        // After a write, the file is previewed again against the stored rows, so the lines just
        // written show as unchanged.
        if (done.written)
            show(run(options(true)));
    });
}

void ImportForm::saveVerdicts()
{
    QString file = Dialogs::instance().saveFileName(this, s("导出结果"), s("CSV 文本，逗号分隔 (*.csv)"));
    if (file.isEmpty())
        return;
    // Adds the extension when the dialog returned a name without it, compared case-insensitively.
    if (!file.endsWith(s(".csv"), Qt::CaseInsensitive))
        file += s(".csv");
    guarded(this, [&] {
        csv::Options o;
        // Dates are written in ISO form in the CSV.
        o.isoDates = true;
        csv::write(m_outcome.table(), file, o);
    });
}
