#pragma once

#include "widgets/WorkForm.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TMyDBGrid;
class TableModel;
struct WindowWorkspace;

// 工资设置: the salary items of a month, their formulas, default values and print widths, the staff-code
// width, and the copy of the last set month's items.
class TItemFrm : public WorkForm
{
    Q_OBJECT
public:
    explicit TItemFrm(WindowWorkspace &ws, QWidget *parent = nullptr);

    QComboBox *cbbYear() const { return m_year; }
    QComboBox *cbbMonth() const { return m_month; }
    QPushButton *btnCopy() const { return m_copy; }
    QLineEdit *dbCodeW() const { return m_codeW; }
    QLabel *lblSumW() const { return m_sumW; }
    QLabel *lblWidthNote() const { return m_widthNote; }
    TMyDBGrid *grdMain() const { return m_grid; }
    TableModel *tdMain() const { return m_items; }

    int year() const;
    int month() const;
    void LoadMonth();
    void btnCopyClick();
    void saveStaffCodeWidth();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showSumW();
    void lockB00Columns();

    WindowWorkspace &m_ws;
    QComboBox *m_year;
    QComboBox *m_month;
    QPushButton *m_copy;
    QLineEdit *m_codeW;
    QLabel *m_sumW;
    QLabel *m_widthNote;
    TMyDBGrid *m_grid;
    TableModel *m_items;
};
