#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

// Message, confirmation, input and file boxes behind one interface, so that tests answer them in advance.
class Dialogs
{
public:
    virtual ~Dialogs() = default;
    virtual void message(QWidget *parent, const QString &text) = 0;
    virtual bool confirm(QWidget *parent, const QString &text) = 0;
    virtual std::optional<QString> input(QWidget *parent, const QString &caption, const QString &prompt,
                                         const QString &initial) = 0;
    // A password asked for: what is typed shows as dots unless the user ticks 显示.
    virtual std::optional<QString> secret(QWidget *parent, const QString &caption, const QString &prompt) = 0;
    virtual QString openFileName(QWidget *parent, const QString &caption, const QString &filter) = 0;
    // `selectedFilter`, when given, receives the filter the user chose (one of `filter`'s, ";;" between).
    virtual QString saveFileName(QWidget *parent, const QString &caption, const QString &filter,
                                 QString *selectedFilter = nullptr) = 0;

    // The dialogs in use; the real boxes unless a test put others in place.
    static Dialogs &instance();
    static void setInstance(Dialogs *dialogs); // nullptr: back to the real boxes
};

// Real boxes, titled with the application's title.
class WidgetDialogs final : public Dialogs
{
public:
    void message(QWidget *parent, const QString &text) override;
    bool confirm(QWidget *parent, const QString &text) override;
    std::optional<QString> input(QWidget *parent, const QString &caption, const QString &prompt,
                                 const QString &initial) override;
    std::optional<QString> secret(QWidget *parent, const QString &caption, const QString &prompt) override;
    QString openFileName(QWidget *parent, const QString &caption, const QString &filter) override;
    QString saveFileName(QWidget *parent, const QString &caption, const QString &filter,
                         QString *selectedFilter = nullptr) override;
};

// Answers given in advance; every text shown is recorded. Installs itself for its lifetime.
class ScriptedDialogs final : public Dialogs
{
public:
    ScriptedDialogs();
    ~ScriptedDialogs() override;

    void setNextConfirm(bool yes) { m_confirms << yes; }
    void setNextInput(std::optional<QString> text) { m_inputs << text; }
    // The next file name chosen; for a save, with the filter chosen (empty: the first offered).
    void setNextFileName(const QString &name, const QString &filter = QString())
    {
        m_files << name;
        m_filters << filter;
    }

    QStringList messages; // every message and question shown, in order

    void message(QWidget *parent, const QString &text) override;
    bool confirm(QWidget *parent, const QString &text) override;
    std::optional<QString> input(QWidget *parent, const QString &caption, const QString &prompt,
                                 const QString &initial) override;
    // Answered from the inputs given in advance, as input() is.
    std::optional<QString> secret(QWidget *parent, const QString &caption, const QString &prompt) override;
    QString openFileName(QWidget *parent, const QString &caption, const QString &filter) override;
    QString saveFileName(QWidget *parent, const QString &caption, const QString &filter,
                         QString *selectedFilter = nullptr) override;

private:
    QList<bool> m_confirms;
    QList<std::optional<QString>> m_inputs;
    QStringList m_files;
    QStringList m_filters;
};
