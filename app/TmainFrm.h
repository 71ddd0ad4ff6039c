#pragma once

#include <QMainWindow>

class QLabel;
class QMdiArea;
class TdcFrm;

// The main window: the multiple-document frame the working forms open in.
class TmainFrm : public QMainWindow
{
    Q_OBJECT
public:
    explicit TmainFrm(TdcFrm &dc, QWidget *parent = nullptr);

    QMdiArea *mdiArea() const { return m_mdi; }
    QString statusPanel(int index) const;

private:
    TdcFrm &m_dc;
    QMdiArea *m_mdi = nullptr;
    QLabel *m_panels[3] = {};
};

// Panel texts for the current user and right type.
QString userPanelText(const QString &user);
QString rightPanelText(const QString &user, int rightType);
