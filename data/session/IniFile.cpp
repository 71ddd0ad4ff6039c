/*
 * Holds an INI file as its lines, kept verbatim, and answers lookups by scanning them for a
 * section header and then a "key=" line. Lookups try the user's lines first, then the system
 * file's; setValue changes only the user's lines, on a copy that replaces m_lines only after the
 * save succeeds. fromText runs the same code over bytes in memory, with no file written.
 */
#include "data/session/IniFile.h"

#include "data/export/CheckedSaveFile.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
// The lines of a file or of its bytes in memory, read the same way (as text: "\r\n" ends a line too).
QStringList linesOf(QIODevice &device)
{
    QStringList lines;
    // Text mode turns "\r\n" into "\n"; a file that cannot be opened yields no lines, the same as
    // an empty one.
    if (device.open(QIODevice::ReadOnly | QIODevice::Text))
        lines = QString::fromUtf8(device.readAll()).split(QLatin1Char('\n'));
    // Trailing blank lines are dropped so that textOf, which adds one final newline, does not make
    // the file grow at each save.
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    return lines;
}

QStringList linesOf(const QString &path)
{
    // An empty path, as when no system file is given, reads as a file with no lines.
    if (path.isEmpty())
        return {};
    QFile f(path);
    return linesOf(f);
}

// Example: ["[DB]", "Port=1"] becomes "[DB]\nPort=1\n".
QByteArray textOf(const QStringList &lines) { return (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8(); }
} // namespace

IniFile::IniFile(const QString &path, const QString &systemPath) : m_path(path), m_lines(linesOf(path)), m_system(linesOf(systemPath))
{
}

IniFile IniFile::fromText(const QByteArray &content)
{
    IniFile ini;
    // With this set, setValue changes only m_lines and writes nothing; m_path stays empty.
    ini.m_inMemory = true;
    // QBuffer takes a pointer to a modifiable array, so the const content is copied first.
    QByteArray bytes = content;
    QBuffer buffer(&bytes);
    ini.m_lines = linesOf(buffer);
    return ini;
}

QByteArray IniFile::text() const { return textOf(m_lines); }

namespace {

bool isSection(const QString &line, QString *name = nullptr)
{
    const QString t = line.trimmed();
    // Example: "  [ DB ] " is a section named "DB".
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

// Where a comment begins in the text after '=': a ';' after a blank; -1 when there is none. A ';' right
// after the '=' belongs to the value ("Data Source=;data4"), as one inside it does.
qsizetype commentStart(const QString &valueText)
{
    // Starting at index 1 keeps a ';' at the very start in the value. Example: " 5432 ; default"
    // finds the comment at index 6.
    for (qsizetype i = 1; i < valueText.size(); ++i)
        if (valueText[i] == QLatin1Char(';') && valueText[i - 1].isSpace())
            return i;
    return -1;
}

} // namespace

int IniFile::findKey(const QStringList &lines, const QString &section, const QString &key)
{
    bool inSection = false;
    for (int i = 0; i < lines.size(); ++i) {
        QString name;
        if (isSection(lines[i], &name)) {
            // Names match without regard to case, and a later header of the same section is
            // entered again; the first matching key in file order is returned.
            inSection = name.compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inSection || isComment(lines[i]))
            continue;
        const qsizetype eq = lines[i].indexOf(QLatin1Char('='));
        // eq > 0 skips a line that begins with '='; the key is trimmed, so "Port = 1" matches
        // "port".
        if (eq > 0 && lines[i].left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

bool IniFile::contains(const QString &section, const QString &key) const
{
    return findKey(m_lines, section, key) >= 0 || findKey(m_system, section, key) >= 0;
}

QString IniFile::value(const QString &section, const QString &key, const QString &fallback) const
{
    // The user's own file first, then the system-wide one.
    for (const QStringList *lines : {&m_lines, &m_system}) {
        const int i = findKey(*lines, section, key);
        if (i < 0)
            continue;
        // Example: "Port = 5432 ; default" leaves " 5432 ; default", cut to "5432".
        const QString text = (*lines)[i].mid((*lines)[i].indexOf(QLatin1Char('=')) + 1);
        return text.left(commentStart(text)).trimmed();
    }
    return fallback;
}

bool IniFile::setValue(const QString &section, const QString &key, const QString &value)
{
    QStringList lines = m_lines;
    // Line breaks are removed so a value cannot add lines to the file.
    const QString entry = key + QLatin1Char('=') + QString(value).remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
    const int i = findKey(lines, section, key);
    if (i >= 0) {
        // The line's comment stays.
        const QString old = lines[i].mid(lines[i].indexOf(QLatin1Char('=')) + 1);
        const qsizetype comment = commentStart(old);
        // Example: "Port=1 ; x" set to 2 becomes "Port=2   ; x".
        lines[i] = comment < 0 ? entry : entry + QStringLiteral("   ") + old.mid(comment);
    } else {
        // insertAt is set just after the section's header, then moved past each non-blank line
        // until the next header, so the new key follows the section's last non-blank line, ahead
        // of its trailing blanks.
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
        // With no such section, a blank line separates it from existing text, the header goes at
        // the end, and the entry after it.
        if (insertAt < 0) {
            if (!lines.isEmpty())
                lines << QString();
            lines << QLatin1Char('[') + section + QLatin1Char(']');
            insertAt = int(lines.size());
        }
        lines.insert(insertAt, entry);
    }
    if (!m_inMemory) {
        // The new text takes the old file's place only once all of it is on the disk: a file cut short
        // would lose its Data Source, and the next start would open another database without a word.
        const QByteArray bytes = textOf(lines);
        const QString folder = QFileInfo(m_path).absolutePath();
        CheckedSaveFile f(m_path);
        // mkpath creates a missing folder; the byte count catches a short write; commit puts the
        // new file in place.
        if (!QDir().mkpath(folder) || !f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
            m_error = QStringLiteral("配置文件“%1”无法写入（磁盘可能已满，或文件夹“%2”不能写入）")
                          .arg(QDir::toNativeSeparators(m_path), QDir::toNativeSeparators(folder)) +
                      (QFileInfo::exists(m_path) ? QStringLiteral("，原来的文件没有改动。\n") : QStringLiteral("。\n")) +
                      f.errorString();
            return false;
        }
    }
    m_error.clear();
    m_lines = lines;
    return true;
}

QString IniFile::defaultPath()
{
    const QString appDir = QCoreApplication::applicationDirPath();
    const QFileInfo dir(appDir);
    // A folder under /usr/ falls to the per-user location even when writable, as it is for root.
    const bool installed = dir.absoluteFilePath().startsWith(QLatin1String("/usr/"));
    if (dir.isDir() && dir.isWritable() && !installed)
        return QDir(appDir).filePath(QStringLiteral("Revudov.ini"));
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
        .filePath(QStringLiteral("Revudov.ini"));
}

QString IniFile::systemPath()
{
    return QStringLiteral("/etc/qorvel/Revudov.ini");
}
