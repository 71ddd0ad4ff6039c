/*
 * Builds a small frameless progress window for a running report: a caption label painted in the
 * highlight colours, a status label and a Cancel button, all on one raised frame. Cancel and the
 * dialog's reject path both call abort() on the shared ReportSystem, so stopping the run is left
 * to it.
 */
#include "output/gui/TmyRpStatusFrm.h"

#include "output/ReportSystem.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

TmyRpStatusFrm::TmyRpStatusFrm(ReportSystem &system, QWidget *parent) : QDialog(parent), m_system(system)
{
    setWindowTitle(system.settings.titleStatus);
    // Window managers draw their own minimise, maximise and close buttons on any titled window, whatever
    // the window asks for: the window draws its caption itself, so that Cancel is its only button.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setFixedSize(361, 137);
    auto *frame = new QFrame(this);
    frame->setFrameStyle(QFrame::Panel | QFrame::Raised);
    frame->setLineWidth(2);
    // The frame spans the whole fixed-size window, giving the frameless window a visible raised
    // edge.
    frame->setGeometry(0, 0, width(), height());
    TitleLabel = new QLabel(system.settings.titleStatus, frame);
    TitleLabel->setObjectName(QStringLiteral("TitleLabel"));
    TitleLabel->setGeometry(2, 2, width() - 4, 22);
    TitleLabel->setAlignment(Qt::AlignCenter);
    TitleLabel->setAutoFillBackground(true);
    QPalette caption = TitleLabel->palette();
    // The caption takes the palette's highlight colours so it looks like a title bar.
    caption.setColor(QPalette::Window, caption.color(QPalette::Highlight));
    caption.setColor(QPalette::WindowText, caption.color(QPalette::HighlightedText));
    TitleLabel->setPalette(caption);
    QFont bold = TitleLabel->font();
    bold.setBold(true);
    TitleLabel->setFont(bold);
    StatusLabel = new QLabel(frame);
    StatusLabel->setObjectName(QStringLiteral("StatusLabel"));
    StatusLabel->setGeometry(8, 32, 345, 49);
    StatusLabel->setAlignment(Qt::AlignCenter);
    CancelButton = new QPushButton(QString::fromUtf8("取消"), frame);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    CancelButton->setGeometry(143, 96, 75, 28);
    CancelButton->setDefault(true);
    connect(CancelButton, &QPushButton::clicked, this, [this] { m_system.abort(); });
}

// QDialog::reject is not called, so Esc or closing does not hide the window by itself.
void TmyRpStatusFrm::reject()
{
    m_system.abort();
}
