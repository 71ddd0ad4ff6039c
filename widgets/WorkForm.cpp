#include "widgets/WorkForm.h"

#include "widgets/Dialogs.h"
#include "widgets/HelpHook.h"

#include <QCloseEvent>

WorkForm::WorkForm(const QString &caption, const QString &helpText, QWidget *parent)
    : QWidget(parent), m_helpText(helpText)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(caption);
    installHelp();
}

WorkForm::~WorkForm() { helpHook::clear(this); }

void WorkForm::setHelpText(const QString &text)
{
    m_helpText = text;
    installHelp();
}

void WorkForm::installHelp()
{
    if (m_helpText.isEmpty()) {
        helpHook::clear(this);
        return;
    }
    helpHook::install(this, [this] { Dialogs::instance().message(this, m_helpText); });
}

void WorkForm::closeEvent(QCloseEvent *event)
{
    helpHook::clear(this);
    QWidget::closeEvent(event);
}
