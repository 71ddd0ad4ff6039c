#pragma once

#include <QString>
#include <QStringList>

// A small INI reader and writer. Unlike QSettings it keeps key names as they stand ("User ID" with its
// space) and leaves every other line of the file untouched. A line that begins with ';' or '#' is a
// comment, and so is the rest of a line from a ';' that follows a blank ("Port=5432   ; the default").
class IniFile
{
public:
    // `systemPath`: a system-wide file (the administrator's, read-only to the program) whose keys apply
    // where the file at `path` has none; only the file at `path` is ever written.
    explicit IniFile(const QString &path, const QString &systemPath = {});
    // The same reader over a file's bytes held in memory: setValue then changes them there, and text()
    // gives what it would have written (the fuzz target reads and writes thousands of files a second so).
    static IniFile fromText(const QByteArray &content);
    QByteArray text() const;

    QString path() const { return m_path; }
    bool contains(const QString &section, const QString &key) const;
    QString value(const QString &section, const QString &key, const QString &fallback = {}) const;
    // Writes the whole file at once (temporary file, then rename); returns false when it cannot, the file
    // and this object left as they were, and errorString() the user's message saying why.
    bool setValue(const QString &section, const QString &key, const QString &value);
    QString errorString() const { return m_error; }

    // Revudov.ini beside the executable, or in the per-user configuration folder when the executable's
    // folder is not writable or is where packages install programs (/usr: root never writes there).
    static QString defaultPath();
    // The system-wide file beside the default one: /etc/qorvel/Revudov.ini.
    static QString systemPath();

private:
    IniFile() = default;
    static int findKey(const QStringList &lines, const QString &section, const QString &key);
    bool m_inMemory = false;
    QString m_path;
    QStringList m_lines;
    QStringList m_system;
    QString m_error;
};
