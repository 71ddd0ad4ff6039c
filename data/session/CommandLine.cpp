/*
 * Turns a list of arguments into Options in one pass: each word is first checked against the
 * stops, then classed as option or not by the Words mode, then matched against the flags and then
 * the valued names, a valued option taking the next argument. Options' accessors only read the
 * maps and lists the pass filled.
 */
#include "data/session/CommandLine.h"

namespace cmdline {

namespace {
QString s(const char *utf8) { return QString::fromUtf8(utf8); }
} // namespace

Options Grammar::parse(const QStringList &args) const
{
    Options o;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        // A stop is checked before anything else, so it ends the parse even in Refused mode, and
        // an unknown option after it goes unread into rest.
        if (stops.contains(a)) {
            o.flags << a;
            o.rest = args.mid(i + 1);
            break;
        }
        // In Positional mode only "--" marks an option, so "-x" becomes positional; in EndOptions
        // a single '-' is enough; in Refused every word is an option, so a plain word reaches the
        // unknown-option error.
        const bool option = words == Words::Refused      ? true
                            : words == Words::EndOptions ? a.startsWith(QLatin1Char('-'))
                                                         : a.startsWith(QLatin1String("--"));
        if (!option) {
            if (words == Words::EndOptions) {
                o.rest = args.mid(i);
                break;
            }
            o.positional << a;
            continue;
        }
        if (flags.contains(a)) {
            o.flags << a;
            continue;
        }
        if (!valued.contains(a))
            throw UsageError{s("不认识的选项“%1”。").arg(a)};
        if (i + 1 >= args.size())
            throw UsageError{s("选项“%1”缺少取值。").arg(a)};
        // Repeats overwrite named but pile up in all: "--tag a --tag b" gives named "b" and all
        // ["a","b"].
        o.named[a] = args[++i];
        o.all[a] << args[i];
    }
    return o;
}

Options Options::parse(const QStringList &args, const QStringList &known, const QStringList &knownFlags)
{
    return Grammar{known, knownFlags, {}, Grammar::Words::Positional}.parse(args);
}

QString Options::required(const QString &name) const
{
    const auto it = named.find(name);
    // A value given as an empty string counts as missing too.
    if (it == named.end() || it->second.isEmpty())
        throw UsageError{s("缺少选项 %1。").arg(name)};
    return it->second;
}

QString Options::optional(const QString &name) const
{
    const auto it = named.find(name);
    return it == named.end() ? QString() : it->second;
}

QStringList Options::values(const QString &name) const
{
    const auto it = all.find(name);
    return it == all.end() ? QStringList() : it->second;
}

} // namespace cmdline
