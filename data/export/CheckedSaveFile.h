#pragma once

#include <QSaveFile>

// A QSaveFile whose commit replaces the old file only when every byte reached the new one. QSaveFile's own
// commit writes the last buffered bytes in the close it makes and renames the file into place without
// looking at how that went: on a full disk a short output (all of it still in the buffer) became a file
// of no bytes in place of the old one, and the commit said it succeeded.
class CheckedSaveFile : public QSaveFile
{
public:
    using QSaveFile::QSaveFile;

    // Writes out what is buffered and has the system put the file on the disk, then renames it into place.
    // When any of that fails the new file is dropped, the old one stays as it was, and errorString() says
    // why (the system's reason: "No space left on device", "File too large").
    bool commit();
};
