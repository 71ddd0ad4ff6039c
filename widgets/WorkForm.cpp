#include "widgets/WorkForm.h"

#include "widgets/Dialogs.h"
#include "widgets/HelpHook.h"
#include "widgets/TMyDBGrid.h"

#include <QAction>
#include <QCloseEvent>
#include <QDataWidgetMapper>
#include <QMenu>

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

QAction *WorkForm::addImportAction(QMenu *menu, int what, std::function<std::pair<int, int>()> month)
{
    if (!menu->isEmpty())
        menu->addSeparator();
    QAction *action = menu->addAction(QStringLiteral("导入…"));
    connect(action, &QAction::triggered, this, [this, what, month] {
        const std::pair<int, int> m = month ? month() : std::pair<int, int>{0, 0};
        emit importRequested(what, m.first, m.second);
    });
    return action;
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
    // Closing the form leaves the row being edited: it is written like any other leaving of a row, and a
    // refused row keeps the form open. A memo bound to the row hands its text over first (it would do so
    // only when it loses the keyboard, which closing does not take from it in time).
    for (QDataWidgetMapper *memo : findChildren<QDataWidgetMapper *>())
        memo->submit();
    for (TMyDBGrid *grid : findChildren<TMyDBGrid *>()) {
        if (!grid->postCurrentRow()) {
            event->ignore();
            return;
        }
    }
    helpHook::clear(this);
    QWidget::closeEvent(event);
}
