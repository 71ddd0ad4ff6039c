#include "TmainFrm.h"

#include "DataModule.h"
#include "ErrorDisplay.h"
#include "Session.h"
#include "Texts.h"

#include <QLabel>
#include <QMdiArea>
#include <QStatusBar>

QString userPanelText(const QString &user)
{
    return user == QLatin1String("dbo") ? QStringLiteral("当前用户: 系统管理员") : QStringLiteral("当前用户: ") + user;
}

QString rightPanelText(const QString &user, int rightType)
{
    if (user == QLatin1String("dbo"))
        return QStringLiteral("用户权限: 所有权限");
    switch (rightType) {
    case 0:
        return QStringLiteral("用户权限: 生产统计");
    case 1:
        return QStringLiteral("用户权限: 财务人事");
    case 2:
        return QStringLiteral("用户权限: 经理主管");
    default:
        return QStringLiteral("权限：");
    }
}

TmainFrm::TmainFrm(TdcFrm &dc, QWidget *parent) : QMainWindow(parent), m_dc(dc)
{
    setObjectName(QStringLiteral("TmainFrm"));
    setWindowTitle(QString::fromUtf8(texts::appTitle));
    m_mdi = new QMdiArea(this);
    m_mdi->setBackground(palette().brush(QPalette::Dark));
    setCentralWidget(m_mdi);

    static const int widths[] = {210, 180, 0};
    static const char *const initial[] = {"用户：", "权限：", "欢迎使用我们的软件！"};
    for (int i = 0; i < 3; ++i) {
        m_panels[i] = new QLabel(QString::fromUtf8(initial[i]), this);
        if (widths[i] > 0)
            m_panels[i]->setFixedWidth(widths[i]);
        statusBar()->addWidget(m_panels[i], widths[i] > 0 ? 0 : 1);
    }

    CurrentLogin &login = currentLogin();
    guarded(this, [&] { login.rightType = readRightType(m_dc.cnMain, login.user); });
    m_panels[0]->setText(userPanelText(login.user));
    m_panels[1]->setText(rightPanelText(login.user, login.rightType));
}

QString TmainFrm::statusPanel(int index) const { return m_panels[index]->text(); }
