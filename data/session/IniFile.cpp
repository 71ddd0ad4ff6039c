#include "data/session/IniFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

IniFile::IniFile(const QString &path) : m_path(path)
{
    QFile f(path);
    if (f.open(QIODevice::ReadOnly | QIODevice::Text))
        m_lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    while (!m_lines.isEmpty() && m_lines.last().trimmed().isEmpty())
        m_lines.removeLast();
}

namespace {

bool isSection(const QString &line, QString *name = nullptr)
{
    const QString t = line.trimmed();
    if (!t.startsWith(QLatin1Char('[')) || !t.endsWith(QLatin1Char(']')))
        return false;
    if (name)
        *name = t.mid(1, t.size() - 2).trimmed();
    return true;
}

bool isComment(const QString &line)
{
    const QString t = line.trimmed();
    return t.startsWith(QLatin1Char(';')) || t.startsWith(QLatin1Char('#'));
}

// Where a comment begins in the text after '=': a ';' at its start or after a blank; -1 when there is none.
qsizetype commentStart(const QString &valueText)
{
    for (qsizetype i = 0; i < valueText.size(); ++i)
        if (valueText[i] == QLatin1Char(';') && (i == 0 || valueText[i - 1].isSpace()))
            return i;
    return -1;
}

} // namespace

int IniFile::findKey(const QString &section, const QString &key) const
{
    bool inSection = false;
    for (int i = 0; i < m_lines.size(); ++i) {
        QString name;
        if (isSection(m_lines[i], &name)) {
            inSection = name.compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inSection || isComment(m_lines[i]))
            continue;
        const qsizetype eq = m_lines[i].indexOf(QLatin1Char('='));
        if (eq > 0 && m_lines[i].left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

bool IniFile::contains(const QString &section, const QString &key) const { return findKey(section, key) >= 0; }

QString IniFile::value(const QString &section, const QString &key, const QString &fallback) const
{
    const int i = findKey(section, key);
    if (i < 0)
        return fallback;
    const QString text = m_lines[i].mid(m_lines[i].indexOf(QLatin1Char('=')) + 1);
    return text.left(commentStart(text)).trimmed();
}

bool IniFile::setValue(const QString &section, const QString &key, const QString &value)
{
    QStringList lines = m_lines;
    const QString entry = key + QLatin1Char('=') + QString(value).remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
    const int i = findKey(section, key);
    if (i >= 0) {
        // The line's comment stays.
        const QString old = lines[i].mid(lines[i].indexOf(QLatin1Char('=')) + 1);
        const qsizetype comment = commentStart(old);
        lines[i] = comment < 0 ? entry : entry + QStringLiteral("   ") + old.mid(comment);
    } else {
        int insertAt = -1;
        for (int j = 0; j < lines.size(); ++j) {
            QString name;
            if (isSection(lines[j], &name)) {
                if (insertAt >= 0)
                    break;
                if (name.compare(section, Qt::CaseInsensitive) == 0)
                    insertAt = j + 1;
            } else if (insertAt >= 0 && !lines[j].trimmed().isEmpty()) {
                insertAt = j + 1;
            }
        }
        if (insertAt < 0) {
            if (!lines.isEmpty())
                lines << QString();
            lines << QLatin1Char('[') + section + QLatin1Char(']');
            insertAt = int(lines.size());
        }
        lines.insert(insertAt, entry);
    }
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QSaveFile f(m_path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    f.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    if (!f.commit())
        return false;
    m_lines = lines;
    return true;
}

QString IniFile::defaultPath()
{
    const QString appDir = QCoreApplication::applicationDirPath();
    const QFileInfo dir(appDir);
    if (dir.isDir() && dir.isWritable())
        return QDir(appDir).filePath(QStringLiteral("Revudov.ini"));
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
        .filePath(QStringLiteral("Revudov.ini"));
}
