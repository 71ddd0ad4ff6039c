#pragma once

#include "analysis/gui/AnalysisForms.h"

class DateBox;
class QComboBox;
class QLineEdit;
class QString;
class QWidget;
struct WindowWorkspace;

// 操作记录: the change log between two days, by user, kind and worker, with export like every grid. The
// administrator and the manager only (the main window refuses the others; the core refuses them too).
class TauditFrm : public AnalysisForm
{
    Q_OBJECT
public:
    explicit TauditFrm(WindowWorkspace &ws, QWidget *parent = nullptr);
    void btnOKClick();

    DateBox *cbbDateB;
    DateBox *cbbDateE;
    QLineEdit *edtUser;
    QComboBox *cbbKind;
    QComboBox *cbbStaff;
};

// 工资来历 of one worker's month, from a salary row: a window of its own over the salary sheet, with the
// records, who entered them, and every change that moved his pay.
void showPayHistory(QWidget *parent, WindowWorkspace &ws, int staffId, const QString &name, int year, int month);
