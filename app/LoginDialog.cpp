#include "app/LoginDialog.h"

#include "widgets/BusyCursor.h"
#include "widgets/Dialogs.h"
#include "ui_LoginDialog.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QThread>
#include <QTimer>

LoginDialog::LoginDialog(LoginSession &session, QWidget *parent)
    // A title and a close button (which does not leave: only 登录 and 退出 do). A window that names none
    // of its buttons tells the window manager nothing about what it may do, and it then offers to minimise
    // it; a minimised login has no taskbar to come back from.
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::WindowStaysOnTopHint),
      m_ui(std::make_unique<Ui::LoginDialog>()), m_session(session)
{
    m_ui->setupUi(this);
    keepOwnCaptions();
    m_status = new QLabel(QStringLiteral("欢迎使用Qorvel服装ERP工厂管理模块"), this);
    m_ui->StatusBar1->addWidget(m_status, 1);
    setFixedSize(sizeHint().expandedTo(QSize(340, 200)));

    // FormCreate
    m_ui->edtYusa->setPlaceholderText(QStringLiteral("请输入用户名"));
    m_ui->edtYusa->setText(m_session.initialUserName());

    connect(m_ui->chkSysLogin, &QCheckBox::toggled, this, &LoginDialog::chkSysLoginClick);
    connect(m_ui->btnToroku, &QPushButton::clicked, this, &LoginDialog::tryLogin);
    connect(m_ui->btnIku, &QPushButton::clicked, this, &LoginDialog::leave);

    // Keyboard preview: Enter logs in and Escape gives up, whichever control has the focus.
    for (QWidget *w : findChildren<QWidget *>())
        w->installEventFilter(this);
    installEventFilter(this);
}

LoginDialog::~LoginDialog() = default;

QString LoginDialog::statusText() const { return m_status->text(); }

void LoginDialog::setStatus(const QString &text)
{
    m_status->setText(text);
    m_status->repaint();
}

void LoginDialog::chkSysLoginClick(bool checked)
{
    for (QLineEdit *edit : {m_ui->edtYusa, m_ui->edtHimitu}) {
        edit->setEnabled(!checked);
        QPalette pal = edit->palette();
        pal.setColor(QPalette::Base, checked ? QColor(192, 192, 192) : palette().color(QPalette::Base));
        edit->setPalette(pal);
    }
}

void LoginDialog::tryLogin()
{
    setStatus(QStringLiteral("正在进行登录验证，请稍候......"));
    LoginSession::Outcome outcome;
    {
        BusyCursor busy;
        if (m_pauseMs > 0)
            QThread::msleep(static_cast<unsigned long>(m_pauseMs));
        LoginRequest request;
        request.osAccount = m_ui->chkSysLogin->isChecked();
        request.user = m_ui->edtYusa->text();
        request.password = m_ui->edtHimitu->text();
        outcome = m_session.attempt(request);
    }
    if (outcome.result == LoginSession::Result::Success) {
        if (!outcome.notice.isEmpty())
            Dialogs::instance().message(this, outcome.notice);
        m_leaving = true;
        accept();
        return;
    }
    setStatus(outcome.status);
    if (outcome.result == LoginSession::Result::GiveUp) {
        Dialogs::instance().message(this, QStringLiteral("系统将要退出，请与管理员联系！"));
        m_leaving = true;
        QDialog::reject();
    }
}

void LoginDialog::leave()
{
    m_leaving = true;
    QDialog::reject();
}

void LoginDialog::reject() { leave(); }

bool LoginDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            tryLogin();
            return true;
        }
        if (key == Qt::Key_Escape) {
            leave();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void LoginDialog::changeEvent(QEvent *event)
{
    // Some window managers offer to minimise any window whatever it names; the login comes straight back,
    // since nothing else on the screen would bring it back.
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized)) {
        QTimer::singleShot(0, this, [this] {
            setWindowState(windowState() & ~Qt::WindowMinimized);
            show();
            raise();
            activateWindow();
        });
    }
    QDialog::changeEvent(event);
}

void LoginDialog::closeEvent(QCloseEvent *event)
{
    // Only 登录 and 退出 (or their keys) leave the dialog.
    if (m_leaving)
        event->accept();
    else
        event->ignore();
}

void keepOwnCaptions()
{
    // Qt appends the application's display name to the caption of every top-level window ("用户登录 —
    // Qorvel服装ERP工厂管理模块"). The program's windows carry their own captions, the main window's being
    // the application title itself, and message boxes are titled by the dialogs interface: an empty display
    // name leaves every caption as it was given.
    QGuiApplication::setApplicationDisplayName(QString());
}
