#pragma once

#include <QWidget>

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

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void installHelp();
    QString m_helpText;
};
