#pragma once

#include "output/ReportSystem.h"

#include "widgets/WorkForm.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStandardItemModel;
class Connections;
struct WindowWorkspace;
class TMyDBGrid;
class TableModel;

// The batch dialog: one spread of the current order described by its sizes with their layout counts and
// its colour runs with their layer counts; 确定 stores all its bundles at once. Created hidden at start-up
// and kept for the run.
class TticketBatFrm : public QDialog
{
    Q_OBJECT
public:
    explicit TticketBatFrm(WindowWorkspace &ws, QWidget *parent = nullptr);

    TMyDBGrid *grdSize() const { return m_sizes; }
    TMyDBGrid *grdColor() const { return m_colors; }
    QStandardItemModel *sizeRows() const { return m_sizeRows; }
    QStandardItemModel *colorRows() const { return m_colorRows; }
    QLineEdit *edtBed() const { return m_bed; }
    QString sumsText() const; // 每层件数 / 合计层数 / 总件数

    void btnBatOKClick();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

public:
    void reject() override; // asks before typed rows are thrown away

private:
    void updateSums();

    WindowWorkspace &m_ws;
    Connections &m_dc;
    QStandardItemModel *m_sizeRows;
    QStandardItemModel *m_colorRows;
    TMyDBGrid *m_sizes;
    TMyDBGrid *m_colors;
    QLineEdit *m_bed;
    QLabel *m_sumSize;
    QLabel *m_sumColor;
    QLabel *m_sumTotal;
    QStringList m_sizePick;
    QStringList m_colorPick;
};

// The bundle register of one order: bundles one by one in the grid or a whole spread through the batch
// dialog, with the cut quantity, the lack and the rate.
class TticketFrm : public WorkForm
{
    Q_OBJECT
public:
    TticketFrm(WindowWorkspace &ws, TticketBatFrm *batch, QWidget *parent = nullptr);

    QComboBox *cbbMake() const { return m_cbbMake; }
    TMyDBGrid *grdTicket() const { return m_grid; }
    TableModel *tdTicket() const { return m_tdTicket; }
    QString label(const char *name) const; // lblMakeQty, DBText1, lblLack, lblRate

    void RefreshBindList();
    void btnBatchClick();
    void btnDelClick();
    // 工票预览: asks for a range of bundle numbers and prints their tickets.
    void BitBtn1Click();
    ReportSystem &RvSystem1() { return m_report; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void cbbMakeChange(const QString &text);
    void showProgress();

    WindowWorkspace &m_ws;
    Connections &m_dc;
    TticketBatFrm *m_batch;
    QComboBox *m_cbbMake;
    TMyDBGrid *m_grid;
    TableModel *m_tdTicket = nullptr;
    QString m_orderText; // the order code whose bundles are listed
    QLabel *m_makeQty;
    QLabel *m_cut;
    QLabel *m_lack;
    QLabel *m_rate;
    QStringList m_colorPick;
    QStringList m_sizePick;
    ReportSystem m_report;
};
