/*
 * Builds the status dialog at fixed geometry. Both its Cancel button and its reject call
 * ReportSystem::abort, which the run notices at its next progress check.
 */
#include "output/forms/TmyRpStatusFrm.h"

#include "output/ReportSystem.h"

#include <QLabel>
#include <QPushButton>

TmyRpStatusFrm::TmyRpStatusFrm(ReportSystem &system, QWidget *parent) : QDialog(parent), m_system(system)
{
    setWindowTitle(system.settings.titleStatus);
    // Only a title bar is requested, without a close button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(361, 113);
    StatusLabel = new QLabel(this);
    StatusLabel->setObjectName(QStringLiteral("StatusLabel"));
    StatusLabel->setGeometry(8, 8, 345, 49);
    StatusLabel->setAlignment(Qt::AlignCenter);
    CancelButton = new QPushButton(QString::fromUtf8("取消"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    CancelButton->setGeometry(143, 72, 75, 28);
    CancelButton->setDefault(true);
    connect(CancelButton, &QPushButton::clicked, this, [this] { m_system.abort(); });
}

void TmyRpStatusFrm::reject()
{
    // QDialog::reject is not called, so the dialog does not close itself.
    m_system.abort();
}
