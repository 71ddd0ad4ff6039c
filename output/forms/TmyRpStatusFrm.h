#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class ReportSystem;

// Shown while a report's pages are generated: the page reached, and a Cancel that stops the run.
class TmyRpStatusFrm : public QDialog
{
    Q_OBJECT
public:
    TmyRpStatusFrm(ReportSystem &system, QWidget *parent = nullptr);

    QLabel *StatusLabel;
    QPushButton *CancelButton;

protected:
    // Esc and the window's close stop the run as Cancel does; the run frees the window.
    void reject() override;

private:
    ReportSystem &m_system;
};
