#include "data/export/CheckedSaveFile.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

bool CheckedSaveFile::commit()
{
    if (!isOpen())
        return QSaveFile::commit();
    bool written = flush();
    QString why = errorString();
    // A file system that writes the data out only now (a network share, a quota) tells of it here; one
    // that cannot sync a file at all says EINVAL, which is no failure of this file.
    if (written && ::fsync(handle()) != 0 && errno != EINVAL && errno != ENOTSUP) {
        why = QString::fromLocal8Bit(std::strerror(errno));
        written = false;
    }
    if (written)
        return QSaveFile::commit();
    cancelWriting();
    QSaveFile::commit(); // drops the new file
    setErrorString(why);
    return false;
}
