#pragma once

#include <QHash>
#include <QTimer>
#include <QMainWindow>
#include <functional>

class QAction;
class QLabel;
class QMdiArea;
class Connections;
struct WindowWorkspace;
class TticketBatFrm;
class ConnectionWatch;

// The main window: the multiple-document frame, its menu of commands with their rights checks, the
// status bar, the help command and ticket tracking. Working forms open one at a time.
class TmainFrm : public QMainWindow
{
    Q_OBJECT
public:
    explicit TmainFrm(WindowWorkspace &ws, QWidget *parent = nullptr);

    QMdiArea *mdiArea() const { return m_mdi; }
    // The status bar's panels: 0 the user, 1 his right, 2 the hint of the item under the mouse, 3 the
    // connection's note while the server is away and just after it is back (empty otherwise).
    QString statusPanel(int index) const;
    QAction *command(const QString &name) const { return m_commands.value(name); }
    // The open working form, if any.
    QWidget *workForm() const;

    TticketBatFrm *batchDialog() const { return m_batch; }

    // Runs a command as its menu item would.
    void execute(const QString &name);
    // When the login is no longer a user of the embedded database: says so, drops the open form without
    // writing it and closes the program, returning true.
    bool endIfLoginGone();

protected:
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    using Factory = std::function<QWidget *()>;
    void buildMenus();
    void registerForms();
    void openForm(const Factory &factory);
    // 导入… from a register form's menu: the import window set to that register (and month).
    void openImport(int what, int year, int month);
    bool closeWorkForm();
    void acRptTicketExecute();
    void acAboutExecute();
    // The server the main connection works on, as a line of 软件说明 (empty on the embedded database).
    QString serverLine() const;

    WindowWorkspace &m_ws;
    Connections &m_dc;
    QMdiArea *m_mdi = nullptr;
    QLabel *m_panels[4] = {};
    QTimer *m_noteEnds = nullptr; // hides the note "connected again" a while after it is shown
    QHash<QString, QAction *> m_commands;
    QHash<QString, Factory> m_forms;
    QHash<QString, std::function<void()>> m_handlers;
    TticketBatFrm *m_batch = nullptr;
    ConnectionWatch *m_watch = nullptr;
};

// Panel texts for the current user and right type.
QString userPanelText(const QString &user);
QString rightPanelText(const QString &user, int rightType);
