#pragma once

// What the fuzz targets share: the Qt application some readers need (fonts, the offscreen platform), and
// a scratch file for the readers that take a file.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QString>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace fuzzkit {

inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// A GUI application on the offscreen platform, made once.
inline void guiApplication()
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(argc, argv);
}

// `content` written to a file of its own name in a scratch folder made once; returns its path.
inline QString scratchFile(const QString &name, const QByteArray &content)
{
    // In memory where the machine has it: the ini writer flushes every file it writes.
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/qorvel-fuzz-XXXXXX")
                                                                        : QDir::tempPath() + QStringLiteral("/qorvel-fuzz-XXXXXX"));
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(content) != content.size())
        abort();
    f.close();
    return path;
}

} // namespace fuzzkit
