#pragma once

#include <QWidget>

#include <functional>
#include <utility>

class QAction;
class QMenu;

// The base of every working form: a child window of the main window that installs its help text as the
// help hook while it is open (forms without help leave the hook empty) and is freed when closed. Closing
// writes the row its grids are editing; a refused row keeps the form open.
class WorkForm : public QWidget
{
    Q_OBJECT
public:
    WorkForm(const QString &caption, const QString &helpText, QWidget *parent = nullptr);
    ~WorkForm() override;

    QString helpText() const { return m_helpText; }
    // Changes the help text while the form is open (forms whose help follows their active page).
    void setHelpText(const QString &text);

    // Adds 导入… to a grid's menu of a register form: asks the main window for the import window set to
    // `what` (the import window's choice; year and month for a salary sheet). The main window takes the
    // request queued: it closes this form first.
    QAction *addImportAction(QMenu *menu, int what, std::function<std::pair<int, int>()> month = {});

signals:
    void importRequested(int what, int year, int month);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void installHelp();
    QString m_helpText;
};
