/*
 * Builds the main window from three parts: a menu bar built from a static table of commands, an
 * MDI area that paints a generated picture behind its single working form, and a status bar with
 * four panels for the user, the rights, menu hints and connection notes. Every command goes
 * through execute, which first checks that the login still holds, then asks commandRefusal, then
 * opens a form from m_forms or runs a handler from m_handlers. registerForms must run before
 * buildMenus, because an action is enabled only when one of those maps names it. Opening a form
 * first closes the open one, and a form that refuses to close blocks both the new form and
 * quitting.
 */
#include "app/TmainFrm.h"

#include "admin/Users.h"

#include "widgets/WindowWorkspace.h"

#include "data/store/Connections.h"
#include "data/session/ConnectionWatch.h"
#include "widgets/Dialogs.h"
#include "widgets/ErrorDisplay.h"
#include "widgets/HelpHook.h"
#include "masterdata/gui/ImportForm.h"
#include "masterdata/gui/RegisterForms.h"
#include "data/session/Session.h"
#include "data/engine/Texts.h"
#include "data/session/IniFile.h"
#include "data/rules/TicketNumber.h"
#include "production/gui/TmakeFrm.h"
#include "production/gui/TticketFrm.h"
#include "production/gui/TscanFrm.h"
#include "production/gui/ThandFrm.h"
#include "payroll/gui/TItemFrm.h"
#include "payroll/gui/TsalaryFrm.h"
#include "payroll/gui/TrptSalaryFrm.h"
#include "app/LoginDialog.h"
#include "admin/gui/AdminForms.h"
#include "admin/Backup.h"
#include "admin/gui/AuditForms.h"
#include "admin/gui/TsysUserFrm.h"
#include "analysis/gui/AnalysisForms.h"

#include <QAction>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QStatusBar>
#include <QStatusTipEvent>

// The login name dbo is shown as the system administrator rather than by its name; any other name
// follows the prefix as it is.
QString userPanelText(const QString &user)
{
    return user == QLatin1String("dbo") ? QStringLiteral("当前用户: 系统管理员") : QStringLiteral("当前用户: ") + user;
}

QString rightPanelText(const QString &user, int rightType)
{
    // For dbo the right type is replaced by -1, whatever the login read; an empty caption leaves
    // only the bare label.
    const QString caption = users::rightCaption(user == QLatin1String("dbo") ? -1 : rightType);
    return caption.isEmpty() ? QStringLiteral("权限：") : QStringLiteral("用户权限: ") + caption;
}

namespace {

// The 517 × 267 picture in the middle of the window, drawn by the program itself.
QPixmap makePicture()
{
    QPixmap pix(517, 267);
    // Transparent first, so the corners that the rounded frame cuts off stay see-through over the
    // workspace colour.
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 517, 267);
    g.setColorAt(0, QColor(38, 70, 112));
    g.setColorAt(1, QColor(86, 132, 170));
    QPainterPath frame;
    // The half-pixel offset keeps the antialiased edge of the 516 by 266 frame inside the 517 by
    // 267 pixmap.
    frame.addRoundedRect(QRectF(0.5, 0.5, 516, 266), 14, 14);
    p.fillPath(frame, g);
    // A row of stitches across the picture.
    p.setPen(QPen(QColor(255, 255, 255, 150), 2, Qt::DashLine));
    p.drawLine(30, 190, 487, 190);
    p.setPen(Qt::white);
    QFont title(QStringLiteral("Noto Sans CJK SC"));
    title.setPixelSize(40);
    title.setBold(true);
    p.setFont(title);
    p.drawText(QRect(0, 60, 517, 70), Qt::AlignCenter, QStringLiteral("Qorvel 服装ERP"));
    QFont sub(QStringLiteral("Noto Sans CJK SC"));
    sub.setPixelSize(22);
    p.setFont(sub);
    p.drawText(QRect(0, 130, 517, 40), Qt::AlignCenter, QStringLiteral("工厂管理模块"));
    sub.setPixelSize(14);
    p.setFont(sub);
    p.drawText(QRect(0, 205, 517, 30), Qt::AlignCenter, QStringLiteral("计件 · 工票 · 工资 · 分析"));
    return pix;
}

// The client area: the application-workspace colour with the picture kept centred.
class PictureMdiArea : public QMdiArea
{
public:
    explicit PictureMdiArea(QWidget *parent) : QMdiArea(parent), m_picture(makePicture())
    {
        setObjectName(QStringLiteral("imgLabel"));
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        // The base paint goes first, so the picture lies over the background; the sub-windows are
        // child widgets and paint over both.
        QMdiArea::paintEvent(event);
        QPainter p(viewport());
        const QSize area = viewport()->size();
        // Integer centring: a 1000 by 700 viewport puts the 517 by 267 picture at (242, 217); a
        // viewport smaller than the picture gives negative offsets, and the picture's edges are
        // cut off.
        p.drawPixmap(area.width() / 2 - m_picture.width() / 2, area.height() / 2 - m_picture.height() / 2, m_picture);
    }

private:
    QPixmap m_picture;
};

struct CommandDef
{
    // buildMenus tests only the first character, so the caption and hint of a separator entry are
    // ignored.
    const char *name;    // empty: a separator
    const char *caption;
    const char *hint;
};

struct MenuDef
{
    const char *caption;
    std::vector<CommandDef> items;
};

const std::vector<MenuDef> &menus()
{
    // Built once, on the first call, and kept for the rest of the program; the order here is the
    // order of the menus and their items, and an & before a letter makes that letter the menu's
    // keyboard mnemonic.
    static const std::vector<MenuDef> m{
        {"资料登记&I",
         {{"acDept", "部门", "登记部门班组的划分"},
          {"acStaff", "职工", "登记职工的简单资料"},
          {"", "", ""},
          {"acProcess", "工序", "登记各制单中要用到的工序名称"},
          {"acColor", "颜色", "登记颜色号"},
          {"acSize", "尺码", "登记尺码"},
          {"", "", ""},
          {"acImport", "导入…", "从电子表格（.xlsx、.csv）导入员工、部门、工序、颜色、尺码、制单或工资表的手填项目，先预览再写入。"},
          {"", "", ""},
          {"acQuit", "退出", "关闭并退出系统"}}},
        {"生产数据&M",
         {{"acMake", "制单", "新制单的登记，包括数量明细、工序工价等。"},
          {"", "", ""},
          {"caTicket", "制作工票", "根据裁剪及工序安排制作、打印工票。"},
          {"acScan", "收录工票", "工票回收后，扫描录入。"},
          {"", "", ""},
          {"acHand", "无票计件", "在此录入无工票工序的计件数据。"}}},
        {"工资数据&S",
         {{"acItem", "设置", "设置每个月的工资项目，及计算公式。"},
          {"acSalary", "工资表", "根据计件统计值，及工资项目设置计算工资值；各类补贴，工时等数据也在此录入。"},
          {"", "", ""},
          {"acRptSgrade", "档级分析", "将金额每100元分一个等级，统计各等级的人数。"},
          {"acRptSgroup", "部门分析", "统计各部门班组的平均工资。"}}},
        {"管理分析&A",
         {{"acRptDay", "日报分析", "每日各制单、工序的完成产量。以及该制单的完成率。"},
          {"acRptPromotion", "制单进度", "制单的裁剪及各工序完成情况。"},
          {"acRptBalance", "流水线进度", "制单在各车间班组的分布完成情况。"},
          {"", "", ""},
          {"acRptMonthDay", "计件月明细", "员工一个月中每一天的工序明细。"},
          {"acRptAbility", "产值失常监督", "根据员工档案中能力工资值，考察某段时间内有否严重超出或不足。"},
          {"acRptCompare", "作业量比较", "提供2到4位工人在一段时间内生产量及生产内容的比较统计。"},
          {"", "", ""},
          {"acRptFree", "自由统计", "多种方式的查询统计，自由设置，功能强大。"},
          {"acRptTicket", "票号跟踪", "打入某一票号，给出该票号生产日期、生产人、制单号、工序等相关信息。"},
          {"acRptException", "异常工票", "一票多记、漏扫前道及手工超量的工票，供核对计件工资。"}}},
        {"系统维护&T",
         {{"acPWD", "更换密码", "除系统管理员外，均在此更换登录密码。"},
          {"acSysUser", "用户及权限", "增加操作用户时登记用户，并分配相关权限。"},
          {"acAudit", "操作记录", "谁在何时做了什么改动，改动前后的内容和工资变动。"},
          {"", "", ""},
          {"acBackup", "备份数据", ""},
          {"acRestore", "恢复数据", ""},
          {"", "", ""},
          {"acSysInit", "初始化系统", "清除所有数据。"}}},
        {"帮助说明&H",
         {{"acHelp", "即时帮助", "本系统采用即时帮助，在不同的场合，帮助提示内容均不同。"},
          {"acAbout", "软件说明", "软件版本及授权简介。"}}},
    };
    return m;
}

} // namespace

TmainFrm::TmainFrm(WindowWorkspace &ws, QWidget *parent) : QMainWindow(parent), m_ws(ws), m_dc(ws.dc)
{
    setObjectName(QStringLiteral("TmainFrm"));
    keepOwnCaptions();
    setWindowTitle(QString::fromUtf8(texts::appTitle));
    m_mdi = new PictureMdiArea(this);
    m_mdi->setBackground(palette().brush(QPalette::Dark));
    setCentralWidget(m_mdi);

    // A width of 0 means no fixed width and a stretch of 1, so panel 2, the hint panel, takes
    // whatever room the first two leave.
    static const int widths[] = {210, 180, 0};
    static const char *const initial[] = {"用户：", "权限：", "欢迎使用我们的软件！"};
    for (int i = 0; i < 3; ++i) {
        m_panels[i] = new QLabel(QString::fromUtf8(initial[i]), this);
        if (widths[i] > 0)
            m_panels[i]->setFixedWidth(widths[i]);
        statusBar()->addWidget(m_panels[i], widths[i] > 0 ? 0 : 1);
    }

    const CurrentLogin &login = m_ws.login;
    // The right type was read by the login, which does not complete without it.
    m_panels[0]->setText(userPanelText(login.user));
    m_panels[1]->setText(rightPanelText(login.user, login.rightType));

    // Forms are registered before the menus are built, because buildMenus enables each action only
    // when m_forms or its handlers name it; in the other order every form command would stay
    // disabled.
    registerForms();
    buildMenus();
    // The batch dialog of the bundle register lives, hidden, as long as the main window.
    m_batch = new TticketBatFrm(m_ws, this);
    // A server that went away (a failover: a standby promoted) is followed by itself: the main connection
    // opens again on whichever server takes writes now, and the status bar says so in a few words.
    m_watch = new ConnectionWatch(m_dc.mainDb, this);
    // The note has a panel of its own, so that the menus' hints passing under the mouse never hide it: it
    // says that the program is reconnecting as long as it is, then that it is connected again, for a while.
    m_panels[3] = new QLabel(this);
    // Hidden until the first note, so the permanent panel takes no room on the right while the
    // connection is fine.
    m_panels[3]->hide();
    statusBar()->addPermanentWidget(m_panels[3]);
    m_noteEnds = new QTimer(this);
    m_noteEnds->setSingleShot(true);
    // Thirty seconds: a reconnected note clears this long after it appears, while a lost note
    // never starts the timer and stays until a reconnection replaces it.
    m_noteEnds->setInterval(30000);
    connect(m_noteEnds, &QTimer::timeout, this, [this] {
        m_panels[3]->clear();
        m_panels[3]->hide();
    });
    connect(m_watch, &ConnectionWatch::lost, this, [this] {
        // Stopping the timer keeps the countdown of an earlier reconnected note from clearing this
        // reconnecting note.
        m_noteEnds->stop();
        m_panels[3]->setStyleSheet(QStringLiteral("QLabel { color: #b00000; font-weight: bold; padding: 0 6px; }"));
        m_panels[3]->setText(QStringLiteral("与数据库服务器的连接断了，正在重新连接……"));
        m_panels[3]->show();
    });
    connect(m_watch, &ConnectionWatch::reconnected, this, [this](const QString &address) {
        m_panels[3]->setStyleSheet(QStringLiteral("QLabel { color: #006000; padding: 0 6px; }"));
        m_panels[3]->setText(QStringLiteral("已重新连接数据库服务器 %1").arg(address));
        m_panels[3]->show();
        // Starting again resets the 30 s count, so two reconnections close together leave the
        // latest note up for its full time.
        m_noteEnds->start();
    });
    // Coming back to the program is the next piece of work: a user deleted meanwhile goes now.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // Only a return to the active state triggers the check; going inactive or hidden does
        // nothing.
        if (state == Qt::ApplicationActive)
            endIfLoginGone();
    });
}

bool TmainFrm::event(QEvent *event)
{
    // The long hint of the item under the mouse goes to panel 2 (an empty hint empties it), not to the
    // status bar's own message line, which would hide the panels.
    if (event->type() == QEvent::StatusTip) {
        // Returning true stops the event here, so QMainWindow never puts the tip in its message
        // line; an item with an empty hint, such as 备份数据, empties the panel.
        m_panels[2]->setText(static_cast<QStatusTipEvent *>(event)->tip());
        return true;
    }
    return QMainWindow::event(event);
}

// Index 0 to 3, the panels made in the constructor; returns what that panel shows at the moment.
QString TmainFrm::statusPanel(int index) const { return m_panels[index]->text(); }

void TmainFrm::registerForms()
{
    // The right type is read when a form is made, not when it is registered, so TmakeFrm gets the
    // login's value at that moment.
    const auto right = [this] { return m_ws.login.rightType; };
    // Forms are created without a parent; addSubWindow in openForm gives them one.
    m_forms.insert(QStringLiteral("acDept"), [this] { return new TDeptFrm(m_ws.session()); });
    m_forms.insert(QStringLiteral("acStaff"), [this] { return new TstaffFrm(m_ws.session()); });
    m_forms.insert(QStringLiteral("acProcess"), [this] { return new TprocessFrm(m_ws.session()); });
    m_forms.insert(QStringLiteral("acColor"), [this] { return new TcolorFrm(m_ws.session()); });
    m_forms.insert(QStringLiteral("acSize"), [this] { return new TsizeFrm(m_ws.session()); });
    m_forms.insert(QStringLiteral("acImport"), [this] { return new ImportForm(m_ws.session()); });
    m_forms.insert(QStringLiteral("acMake"), [this, right] { return new TmakeFrm(m_ws, right()); });
    // m_batch is read when the factory runs, which is after the constructor has made it, so every
    // ticket form gets the same hidden batch dialog.
    m_forms.insert(QStringLiteral("caTicket"), [this] { return new TticketFrm(m_ws, m_batch); });
    m_forms.insert(QStringLiteral("acScan"), [this] { return new TscanFrm(m_ws); });
    m_forms.insert(QStringLiteral("acHand"), [this] { return new ThandFrm(m_ws); });
    m_forms.insert(QStringLiteral("acSysUser"), [this] { return new TsysUserFrm(m_ws); });
    m_forms.insert(QStringLiteral("acAudit"), [this] { return new TauditFrm(m_ws); });
    m_forms.insert(QStringLiteral("acItem"), [this] { return new TItemFrm(m_ws); });
    m_forms.insert(QStringLiteral("acSalary"), [this] { return new TsalaryFrm(m_ws); });
    m_forms.insert(QStringLiteral("acRptSgrade"), [this] { return new TrptSgradeFrm(m_ws); });
    m_forms.insert(QStringLiteral("acRptSgroup"), [this] { return new TrptSgroupFrm(m_ws); });
    m_forms.insert(QStringLiteral("acRptDay"), [this] { return new TrptDayFrm(m_ws); });
    m_forms.insert(QStringLiteral("acRptPromotion"), [this] { return new TrptPromotionFrm(m_ws); });
    m_forms.insert(QStringLiteral("acRptBalance"), [this] { return new TrptBalanceFrm(m_ws); });
    m_forms.insert(QStringLiteral("acRptMonthDay"), [this] { return new TrptMonthDayFrm(m_ws); });
    m_forms.insert(QStringLiteral("acRptAbility"), [this] { return new TRptAbilityFrm(m_ws); });
    m_forms.insert(QStringLiteral("acRptCompare"), [this] { return new TrptCompareFrm(m_ws); });
    m_forms.insert(QStringLiteral("acRptFree"), [this] { return new TrptFreeFrm(m_ws); });
    m_forms.insert(QStringLiteral("acRptException"), [this] { return new TrptExceptionFrm(m_ws); });
}

void TmainFrm::buildMenus()
{
    // Commands with their own handlers; those whose forms are not there yet stay disabled.
    const QHash<QString, std::function<void()>> handlers{
        {QStringLiteral("acQuit"), [this] { close(); }},
        {QStringLiteral("acHelp"), [this] { helpHook::run(this); }},
        {QStringLiteral("acAbout"), [this] { acAboutExecute(); }},
        {QStringLiteral("acRptTicket"), [this] { acRptTicketExecute(); }},
        {QStringLiteral("acPWD"),
         [this] {
             // The third argument says whether a working form is open; a false return ends the
             // event loop with exit code 1.
             if (!ChangePassword(this, m_ws, workForm() != nullptr))
                 QCoreApplication::exit(1);
         }},
        {QStringLiteral("acBackup"),
         [this] {
             // Backup and initialisation run only once the working form has closed; a form that
             // refuses to close leaves the command undone.
             if (closeWorkForm())
                 BackupDatabases(this, m_ws);
         }},
        {QStringLiteral("acSysInit"),
         [this] {
             if (closeWorkForm())
                 InitializeSystem(this, m_ws);
         }},
        {QStringLiteral("acRestore"),
         [this] {
             // Restore asks first, so answering no leaves the open form untouched; only after a
             // yes is the form closed.
             if (!Dialogs::instance().confirm(this, QString::fromUtf8(backup::restoreQuestion)))
                 return;
             if (closeWorkForm())
                 RestoreDatabase(this, m_ws);
         }},
    };
    // Each MenuDef becomes a top-level menu and each CommandDef an action with the same object
    // name, stored in m_commands under that name.
    for (const MenuDef &menuDef : menus()) {
        QMenu *menu = menuBar()->addMenu(QString::fromUtf8(menuDef.caption));
        for (const CommandDef &c : menuDef.items) {
            if (!*c.name) {
                menu->addSeparator();
                continue;
            }
            const QString name = QString::fromLatin1(c.name);
            QAction *action = menu->addAction(QString::fromUtf8(c.caption));
            action->setObjectName(name);
            action->setStatusTip(QString::fromUtf8(c.hint));
            // As an application shortcut, F1 works whichever of the program's windows has the
            // focus, not only the main window.
            if (name == QLatin1String("acHelp")) {
                action->setShortcut(QKeySequence(Qt::Key_F1));
                action->setShortcutContext(Qt::ApplicationShortcut);
            }
            // An action is enabled only when registerForms or the handlers table gives it
            // something to run.
            action->setEnabled(m_forms.contains(name) || handlers.contains(name));
            // The lambda captures the name by value, so every trigger goes through execute, which
            // checks the action and the login again.
            connect(action, &QAction::triggered, this, [this, name] { execute(name); });
            m_commands.insert(name, action);
        }
    }
    // Kept for execute: the local table is copied into the member after the loop, which needed
    // only its keys.
    m_handlers = handlers;
}

void TmainFrm::execute(const QString &name)
{
    QAction *action = m_commands.value(name);
    // An unknown or disabled name does nothing, which also covers calls that do not come from a
    // menu.
    if (!action || !action->isEnabled())
        return;
    // A deleted user is caught before any refusal check or form, so that login never runs another
    // command.
    if (endIfLoginGone())
        return;
    // A non-empty refusal for this command and login is shown, and the command stops there.
    const QString refusal = commandRefusal(name, m_ws.login);
    if (!refusal.isEmpty()) {
        Dialogs::instance().message(this, refusal);
        return;
    }
    // A factory wins over a handler of the same name; QHash::value gives an empty std::function
    // for a missing key, and that tests false.
    if (const auto factory = m_forms.value(name))
        openForm(factory);
    else if (const auto handler = m_handlers.value(name))
        handler();
}

bool TmainFrm::endIfLoginGone()
{
    bool gone = false;
    // gone starts false and is set only when the check completes inside guarded, so a check that
    // does not complete lets the work go on.
    guarded(this, [&] { gone = !loginStillHolds(m_ws.session()); });
    if (!gone)
        return false;
    Dialogs::instance().message(this, QString::fromUtf8(texts::loginDeleted));
    // As a server ends a deleted user's session: what the open form has not written stays unwritten.
    for (QMdiSubWindow *w : m_mdi->subWindowList())
        delete w;
    // The sub-windows were deleted without close(), so their close handling does not run and
    // closeEvent finds no form to refuse; the main window then closes.
    close();
    return true;
}

QWidget *TmainFrm::workForm() const
{
    const QList<QMdiSubWindow *> windows = m_mdi->subWindowList();
    // Only the first sub-window is looked at; openForm keeps at most one open, so this is the
    // working form, or null when none is open.
    return windows.isEmpty() ? nullptr : windows.first()->widget();
}

void TmainFrm::openForm(const Factory &factory)
{
    // One working form at a time: the open one closes (and frees itself) first. A form that refuses to
    // close (a row it cannot write, with its message shown) stays, and the new one does not open.
    if (!closeWorkForm())
        return;
    guarded(this, [&] {
        QWidget *form = factory();
        if (auto *work = qobject_cast<WorkForm *>(form))
            connect(work, &WorkForm::importRequested, this, &TmainFrm::openImport, Qt::QueuedConnection);
        QMdiSubWindow *sub = m_mdi->addSubWindow(form);
        // A sub-window closed by its own close button frees itself and the form it holds.
        sub->setAttribute(Qt::WA_DeleteOnClose);
        // The 8 by 32 added to the form's size leaves room for the sub-window's frame and title
        // bar.
        sub->resize(form->size() + QSize(8, 32));
        // Centred in the viewport: a 600 by 400 form gives a 608 by 432 window, placed at (196,
        // 134) in a 1000 by 700 viewport; qMax keeps a window larger than the viewport at the
        // top-left corner.
        sub->move(qMax(0, (m_mdi->viewport()->width() - sub->width()) / 2),
                  qMax(0, (m_mdi->viewport()->height() - sub->height()) / 2));
        sub->show();
        form->setFocus(); // the keyboard goes straight to the form's grid
    });
}

void TmainFrm::openImport(int what, int year, int month)
{
    if (endIfLoginGone())
        return;
    // A request that comes from a form rather than the menu gets the same checks execute gives
    // acImport: the login first, then the refusal for that command.
    const QString refusal = commandRefusal(QStringLiteral("acImport"), m_ws.login);
    if (!refusal.isEmpty()) {
        Dialogs::instance().message(this, refusal);
        return;
    }
    openForm([this, what, year, month] {
        auto *form = new ImportForm(m_ws.session());
        // what is converted to ImportForm::What as it stands; a year of 0 or less leaves the
        // form's month as the form starts it.
        form->setWhat(ImportForm::What(what));
        if (year > 0)
            form->setMonth(year, month);
        return form;
    });
}

bool TmainFrm::closeWorkForm()
{
    for (QMdiSubWindow *w : m_mdi->subWindowList()) {
        // A form that refuses to close stops the loop and returns false, leaving it and any later
        // sub-windows open; an empty list returns true.
        if (!w->close())
            return false;
        // Deleted at once rather than through the deferred delete-on-close, so the sub-window list
        // is empty before a new form is added.
        delete w;
    }
    return true;
}

void TmainFrm::closeEvent(QCloseEvent *event)
{
    // Quitting leaves the open form like any other way of closing it: what cannot be written keeps the
    // program open.
    if (!closeWorkForm()) {
        // Ignoring the event keeps the main window, and with it the program, open.
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void TmainFrm::acRptTicketExecute()
{
    // Cancelling the input gives no text, and nothing is traced.
    const std::optional<QString> text = Dialogs::instance().input(this, QStringLiteral("请录入票号"), QString(), QString());
    if (!text)
        return;
    guarded(this, [&] {
        // A number with no trace gives the 无此票号 message; a found one shows the trace as
        // ticketTraceMessage words it.
        const std::optional<TicketTrace> trace = traceTicket(m_dc.mainDb, *text);
        if (!trace)
            Dialogs::instance().message(this, QStringLiteral("无此票号!"));
        else
            Dialogs::instance().message(this, ticketTraceMessage(*text, *trace));
    });
}

QString TmainFrm::serverLine() const
{
    // There is no line at all when the main connection is not valid or gives no address; otherwise
    // the line starts on a new line, after the ini path in the about text.
    const QString address = m_dc.mainDb.isValid() ? m_dc.mainDb.serverAddress() : QString();
    return address.isEmpty() ? QString() : QStringLiteral("\n数据库服务器：%1（主服务器）").arg(address);
}

void TmainFrm::acAboutExecute()
{
    // The build date comes from the compiler's __DATE__ and the version from a build macro; the
    // ini path falls back to IniFile::defaultPath when the workspace names none.
    Dialogs::instance().message(
        this, QStringLiteral("%1\n\n版本 %2（构建于 %3）\n\n为按件计酬的缝制车间而作：制单、工票、计件、工资与分析。\n"
                             "使用 Qt、SQLite、PostgreSQL、zint、libxlsxwriter 与 libsodium。\n\n配置文件：%4%5")
                  .arg(QString::fromUtf8(texts::appTitle), QStringLiteral(QORVEL_VERSION), QStringLiteral(__DATE__),
                       m_ws.iniFile.isEmpty() ? IniFile::defaultPath() : m_ws.iniFile, serverLine()));
}
