#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QTableWidget;
struct WindowWorkspace;

// 工位登录: the workers' PINs for the shop-floor station (set, cleared, locked ones unlocked) and which
// departments record there. Opened from 用户及权限, by the administrator.
class TstationFrm : public QDialog
{
    Q_OBJECT
public:
    explicit TstationFrm(WindowWorkspace &ws, QWidget *parent = nullptr);

    void btnSetPinClick();
    void btnClearPinClick();
    void btnUnlockClick();

private:
    void fillWorkers();
    void fillDepts();
    // The warning that no department records at the station yet, shown while it is so.
    void showRecording();
    int currentStaff() const;
    WindowWorkspace &m_ws;
    QTableWidget *m_workers;
    QTableWidget *m_depts;
    QLabel *m_locked;
    QLabel *m_noneRecords = nullptr;
    bool m_filling = false;
};
