#pragma once

#include "analysis/gui/AnalysisForms.h"

class DateBox;
class QComboBox;
class QLineEdit;
class QWidget;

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
