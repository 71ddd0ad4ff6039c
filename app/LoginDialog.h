#pragma once

#include "data/session/Login.h"

#include <QDialog>
#include <memory>

namespace Ui {
class LoginDialog;
}
class QLabel;

// The login dialog: proves a login through LoginSession and ends with Accepted once it succeeded, or
// Rejected when the user gave up or the failure limit was passed.
class LoginDialog : public QDialog
{
    Q_OBJECT
public:
    LoginDialog(LoginSession &session, QWidget *parent = nullptr);
    ~LoginDialog() override;

    void setPauseMs(int ms) { m_pauseMs = ms; } // the pause before each attempt (1000 ms)
    QString statusText() const;

    void tryLogin();
    void leave();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void reject() override; // Escape and the buttons go through the dialog's own handlers

private:
    void chkSysLoginClick(bool checked);
    void setStatus(const QString &text);

    std::unique_ptr<Ui::LoginDialog> m_ui;
    LoginSession &m_session;
    QLabel *m_status = nullptr;
    int m_pauseMs = 1000;
    bool m_leaving = false;
};

// Window captions exactly as the program gives them: no application name appended by Qt.
void keepOwnCaptions();
