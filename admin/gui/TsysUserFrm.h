#pragma once

#include "widgets/WorkForm.h"

class QComboBox;
class QListWidget;
class QPushButton;
class QStatusBar;
struct WindowWorkspace;

// 用户及权限: the database's users, adding and deleting them, and the right of the selected one, which
// changes at once when picked. Opened by the administrator only.
class TsysUserFrm : public WorkForm
{
    Q_OBJECT
public:
    explicit TsysUserFrm(WindowWorkspace &ws, QWidget *parent = nullptr);

    void lbUsersClick();
    void cbbRightChange(int index);
    void btnAddUserClick();
    void btnDeleteUserClick();
    void btnStationClick();
    QString statusText() const;

protected:
    bool event(QEvent *event) override;

private:
    void fillUsers();
    void showLocked();
    WindowWorkspace &m_ws;
    QListWidget *m_users;
    QComboBox *m_right;
    QPushButton *m_add;
    QPushButton *m_delete;
    QPushButton *m_station;
    QStatusBar *m_status;
    bool m_showing = false; // the picker follows the selected user: no update is sent then
};
