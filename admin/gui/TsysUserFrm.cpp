/*
 * The MDI form for users and their rights. The list is filled from users::listUsers. Selecting a
 * user reads rightOf and shows it in the picker while m_showing is set, so cbbRightChange does not
 * write that value back; only a change the user makes calls setRight. Adding and deleting call
 * users and, on success, update the list in place without reading it again. The station button
 * opens TstationFrm as a modal dialog and refreshes the locked-worker count on its caption
 * afterwards.
 */
#include "admin/gui/TsysUserFrm.h"

#include "widgets/WindowWorkspace.h"
#include "station/core/Station.h"
#include "admin/gui/TstationFrm.h"
#include "admin/Users.h"
#include "data/store/Connections.h"
#include "widgets/Dialogs.h"
#include "widgets/ErrorDisplay.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QStatusBar>

TsysUserFrm::TsysUserFrm(WindowWorkspace &ws, QWidget *parent)
    : WorkForm(QStringLiteral("用户及权限"), QString::fromUtf8(users::helpText), parent), m_ws(ws),
      m_users(new QListWidget(this)), m_right(new QComboBox(this)), m_add(new QPushButton(QStringLiteral("添加用户"), this)),
      m_delete(new QPushButton(QStringLiteral("删除用户"), this)), m_station(new QPushButton(this)), m_status(new QStatusBar(this))
{
    setObjectName(QStringLiteral("TsysUserFrm"));
    m_users->setObjectName(QStringLiteral("lbUsers"));
    m_right->setObjectName(QStringLiteral("cbbRight"));
    m_add->setObjectName(QStringLiteral("btnAddUser"));
    m_delete->setObjectName(QStringLiteral("btnDeleteUser"));
    m_station->setObjectName(QStringLiteral("btnStation"));
    m_status->setObjectName(QStringLiteral("sttBar"));
    m_status->setSizeGripEnabled(false);
    m_users->setContextMenuPolicy(Qt::NoContextMenu);
    m_right->setContextMenuPolicy(Qt::NoContextMenu);
    m_right->addItems(users::rightCaptions());
    // No right is shown until a user is selected.
    m_right->setCurrentIndex(-1);
    auto *label1 = new QLabel(QStringLiteral("已有用户"), this);
    label1->setObjectName(QStringLiteral("Label1"));
    auto *label3 = new QLabel(QStringLiteral("授予操作权限"), this);
    label3->setObjectName(QStringLiteral("Label3"));
    label3->setAlignment(Qt::AlignCenter);

    auto *grid = new QGridLayout(this);
    grid->addWidget(label1, 0, 0);
    grid->addWidget(m_station, 0, 1);
    // The user list spans rows 1 to 4 of the first column, beside the buttons and the picker.
    grid->addWidget(m_users, 1, 0, 4, 1);
    grid->addWidget(m_add, 1, 1);
    grid->addWidget(m_delete, 2, 1);
    grid->addWidget(label3, 3, 1, Qt::AlignBottom);
    grid->addWidget(m_right, 4, 1, Qt::AlignTop);
    grid->addWidget(m_status, 5, 0, 1, 2);
    setFixedSize(420, 300);

    connect(m_users, &QListWidget::itemClicked, this, [this] { lbUsersClick(); });
    // Both signals lead to the same handler, so keyboard moves and clicks on the already current
    // row both refresh the right shown.
    connect(m_users, &QListWidget::currentRowChanged, this, [this] { lbUsersClick(); });
    connect(m_right, &QComboBox::currentIndexChanged, this, [this](int index) { cbbRightChange(index); });
    connect(m_add, &QPushButton::clicked, this, [this] { btnAddUserClick(); });
    connect(m_delete, &QPushButton::clicked, this, [this] { btnDeleteUserClick(); });
    connect(m_station, &QPushButton::clicked, this, [this] { btnStationClick(); });
    fillUsers();
    showLocked();
}

// The frame's flags are changed only while it is not yet visible, because setWindowFlags on a
// visible widget hides it.
bool TsysUserFrm::event(QEvent *event)
{
    // A window of fixed size: only the close button on its frame, no minimising or maximising.
    if (event->type() == QEvent::ParentChange)
        if (auto *frame = qobject_cast<QMdiSubWindow *>(parentWidget()); frame && !frame->isVisible())
            frame->setWindowFlags(Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                  Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    return WorkForm::event(event);
}

// Returns whatever the status bar shows at the moment, which is the description of the right last
// shown or chosen.
QString TsysUserFrm::statusText() const { return m_status->currentMessage(); }

void TsysUserFrm::fillUsers()
{
    guarded(this, [&] {
        // The names are read before the list is cleared, so a failed read leaves the previous list
        // in place.
        const QStringList names = users::listUsers(m_ws.session());
        m_users->clear();
        m_users->addItems(names);
    });
}

// The workers the station has locked show on the button, so that the office sees them when it opens the window.
void TsysUserFrm::showLocked()
{
    int locked = 0;
    // If the count cannot be read, it stays 0 and the button shows its plain caption.
    guarded(this, [&] { locked = station::lockedCount(m_ws.dc.mainDb); });
    m_station->setText(locked ? QStringLiteral("工位登录（%1人锁定）").arg(locked) : QStringLiteral("工位登录…"));
    m_station->setStyleSheet(locked ? QStringLiteral("color: #c00; font-weight: bold;") : QString());
}

void TsysUserFrm::btnStationClick()
{
    TstationFrm dialog(m_ws, this);
    dialog.exec();
    // The count is read again after the dialog closes, because an unlock there changes it.
    showLocked();
}

void TsysUserFrm::lbUsersClick()
{
    QListWidgetItem *item = m_users->currentItem();
    if (!item)
        return;
    guarded(this, [&] {
        const int right = users::rightOf(m_ws.session(), item->text());
        m_showing = true;
        // A right outside the picker's range, such as -1, leaves the picker blank, and its
        // description is then empty.
        m_right->setCurrentIndex(right >= 0 && right < m_right->count() ? right : -1);
        m_showing = false;
        m_status->showMessage(users::rightDescription(m_right->currentIndex()));
    });
}

void TsysUserFrm::cbbRightChange(int index)
{
    // Changes made by lbUsersClick and the return to no selection (-1) never write a right.
    if (m_showing || index < 0)
        return;
    // The description is shown even when no user is selected, but setRight is called only for a
    // current user.
    m_status->showMessage(users::rightDescription(index));
    QListWidgetItem *item = m_users->currentItem();
    if (!item)
        return;
    guarded(this, [&] { users::setRight(m_ws.session(), item->text(), index); });
}

void TsysUserFrm::btnAddUserClick()
{
    // The name is passed to addUser as typed; an empty or duplicate name is left for addUser to
    // accept or refuse.
    const std::optional<QString> name = Dialogs::instance().input(this, QStringLiteral("新用户名"), QString(), QString());
    if (!name)
        return;
    guarded(this, [&] {
        const users::Outcome out = users::addUser(m_ws.session(), *name);
        if (out.ok) {
            // The new user is appended and made current; that fires currentRowChanged, which reads
            // the new user's right into the picker.
            m_users->addItem(*name);
            m_users->setCurrentRow(m_users->count() - 1);
        }
        Dialogs::instance().message(this, out.message);
    });
}

void TsysUserFrm::btnDeleteUserClick()
{
    QListWidgetItem *item = m_users->currentItem();
    // A current item is not enough: it must also be selected, so a cleared selection does not
    // delete the user that was last current.
    if (!item || !item->isSelected()) {
        Dialogs::instance().message(this, QStringLiteral("没有选择具体用户！"));
        return;
    }
    const QString name = item->text();
    if (!Dialogs::instance().confirm(this, QStringLiteral("确定要删除用户 %1 吗？").arg(name)))
        return;
    guarded(this, [&] {
        const users::Outcome out = users::deleteUser(m_ws.session(), name);
        if (out.ok)
            delete m_users->takeItem(m_users->row(item));
        Dialogs::instance().message(this, out.message);
    });
}
