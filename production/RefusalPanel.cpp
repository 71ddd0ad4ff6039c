#include "production/RefusalPanel.h"

#include <QApplication>
#include <QDateTime>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
QString s(const char *utf8) { return QString::fromUtf8(utf8); }
}

RefusalPanel::RefusalPanel(const QString &entryTitle, QWidget *parent) : QWidget(parent)
{
    setObjectName(s("pnlRefused"));
    auto *title = new QLabel(s("未收录"), this);
    m_clear = new QPushButton(s("清除"), this);
    m_clear->setObjectName(s("btnClearRefused"));
    m_clear->setFocusPolicy(Qt::NoFocus); // the scan field keeps the keys
    m_clear->setEnabled(false);
    m_list = new QTreeWidget(this);
    m_list->setObjectName(s("lstRefused"));
    m_list->setRootIsDecorated(false);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setHeaderLabels({s("时间"), entryTitle, s("原因")});
    m_list->setWordWrap(true);
    m_list->header()->setStretchLastSection(true);
    m_list->setColumnWidth(0, 64);
    m_list->setColumnWidth(1, 90);

    m_detail = new QLabel(this);
    m_detail->setObjectName(s("lblRefused"));
    m_detail->setWordWrap(true);
    m_detail->setStyleSheet(s("color: #b00000"));

    auto *head = new QHBoxLayout;
    head->addWidget(title, 1);
    head->addWidget(m_clear);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(head);
    layout->addWidget(m_list, 1);
    layout->addWidget(m_detail);

    // A long reason does not fit its column: the refusal clicked is shown whole beneath.
    connect(m_list, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
        m_detail->setText(item ? s("%1  %2\n%3").arg(item->text(0), item->text(1), item->text(2)) : QString());
    });
    connect(m_clear, &QPushButton::clicked, this, [this] {
        clear();
        emit cleared();
    });
}

void RefusalPanel::add(const QString &entry, const QString &reason)
{
    auto *item = new QTreeWidgetItem({QTime::currentTime().toString(s("HH:mm:ss")), entry, reason});
    item->setToolTip(2, reason);
    item->setForeground(2, QColor(0xb0, 0, 0));
    m_list->insertTopLevelItem(0, item);
    m_list->setCurrentItem(item);
    m_list->scrollToTop();
    m_clear->setEnabled(true);
    QApplication::beep();
}

int RefusalPanel::count() const { return m_list->topLevelItemCount(); }

QString RefusalPanel::entryAt(int n) const
{
    const QTreeWidgetItem *item = m_list->topLevelItem(count() - 1 - n);
    return item ? item->text(1) : QString();
}

QString RefusalPanel::reasonAt(int n) const
{
    const QTreeWidgetItem *item = m_list->topLevelItem(count() - 1 - n);
    return item ? item->text(2) : QString();
}

void RefusalPanel::clear()
{
    m_list->clear();
    m_detail->clear();
    m_clear->setEnabled(false);
}
