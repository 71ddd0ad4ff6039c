#pragma once

#include "data/engine/Dialect.h"

#include <QSqlError>
#include <QString>

// What a refused statement means to a clerk: the common classes of engine errors (duplicate key, locked or
// busy, disk full, read-only, not our database, value out of range, missing value, I/O) in Chinese, naming
// the field or the file, with the engine's own text kept on a second line. Other errors keep the engine's
// text alone.
namespace errortext {

enum class Class { Other, Duplicate, Busy, DiskFull, ReadOnly, NotOurDatabase, OutOfRange, MissingValue, Check, Io };

// What a user calls `column` of a table (or of the table a server-made constraint name starts with), for
// the messages; empty when unknown. The catalogue gives the captions (the engine knows no table).
using FieldCaption = QString (*)(const QString &tableOrConstraint, const QString &column);
void setFieldCaptions(FieldCaption captions);

Class classify(const QSqlError &error, Dialect::Engine engine);

// `file`: the embedded database file (named in the messages about the file), empty on a server.
QString userText(const QSqlError &error, Dialect::Engine engine, const QString &file);

// Whether a server's refusal of a connection is a refusal of the name or password given (rather than no
// server, no network).
bool isCredentialRefusal(const QString &engineText);

// A message split for a message box: the lines a clerk reads, and the engine's and tools' own lines
// (English: "UNIQUE constraint failed", "ERROR: …", "FATAL: …", "pg_restore: error: …") for a details part.
struct SplitMessage
{
    QString text;
    QString details;
};
SplitMessage splitEngineText(const QString &message);

} // namespace errortext
