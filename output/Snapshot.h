#pragma once

#include "output/Page.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Report snapshots (.ndr files): the pages of a generated report as display lists, so that a report saved
// today previews and prints as sharply as when it was made. A file starts with a mark and its format
// version, and ends with a checksum of its pages; a damaged, foreign or newer file is refused (DbError
// naming the file), never half read.
namespace snapshot {

constexpr int formatVersion = 1;

QByteArray encode(const QList<Page> &pages);
// Throws DbError naming `source` when `bytes` are no snapshot of ours or are damaged.
QList<Page> decode(const QByteArray &bytes, const QString &source);

// Written through a temporary file that replaces `file` only when complete.
void save(const QString &file, const QList<Page> &pages);
QList<Page> load(const QString &file);

} // namespace snapshot

// The pages as a PDF file whose text can be searched and copied (its fonts carry a correct map from glyphs
// to characters), written through a temporary file. Throws DbError naming the file when it cannot be written.
// False when `progress` stopped the writing: the file was then left as it was.
bool writePdf(const QString &file, const QList<Page> &pages, const QString &title, const PageProgress &progress = {});
