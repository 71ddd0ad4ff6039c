#pragma once

#include <QString>
#include <QStringList>
#include <map>

// The options of the three programs (qorvel-cli and its commands, qorvel-station, and the desktop program's
// --ini), parsed in one place: --name value pairs, flags, and the words between or after them.
namespace cmdline {

// A refusal of the command line itself: wrong options, a missing value; exit status 2.
struct UsageError
{
    QString text;
};

struct Options;

// What a command line may hold.
struct Grammar
{
    QStringList valued; // options that take the next argument as their value, whatever it is
    QStringList flags;  // options that take none
    // Flags that end the parse where they stand (--help, -h, --version): what follows them is left unread,
    // in `rest`, and a wrong option after them is no error.
    QStringList stops;
    // What a word that is no option means: a positional word, a wrong option (a program whose command line
    // is options only), or the end of the options (it and what follows it go to `rest`; a word starting
    // with '-' is then an option).
    enum class Words { Positional, Refused, EndOptions };
    Words words = Words::Positional;

    // Refuses (UsageError) an option it does not know and one whose value is missing, in the order given.
    Options parse(const QStringList &args) const;
};

struct Options
{
    std::map<QString, QString> named;
    std::map<QString, QStringList> all; // every value of an option given more than once
    QStringList flags;                  // flags that were given, in their order (a stop is the last)
    QStringList positional;
    QStringList rest; // what followed a stop or the end of the options

    // `known`: the options that take a value; `knownFlags`: those that do not; other words are positional.
    static Options parse(const QStringList &args, const QStringList &known, const QStringList &knownFlags = {});

    QString required(const QString &name) const;
    QString optional(const QString &name) const;
    QStringList values(const QString &name) const;
    bool flag(const QString &name) const { return flags.contains(name); }
    bool has(const QString &name) const { return named.count(name) != 0; }
};

} // namespace cmdline
