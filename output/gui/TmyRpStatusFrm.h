#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class ReportSystem;

// Shown while a report's pages are generated and then written or printed: the page reached, and a Cancel
// that stops the run (its only button).
class TmyRpStatusFrm : public QDialog
{
    Q_OBJECT
public:
    TmyRpStatusFrm(ReportSystem &system, QWidget *parent = nullptr);

    QLabel *TitleLabel; // the caption, drawn by the window itself
    QLabel *StatusLabel;
    QPushButton *CancelButton;

protected:
    // Esc and the window's close stop the run as Cancel does; the run frees the window.
    void reject() override;

private:
    ReportSystem &m_system;
};
