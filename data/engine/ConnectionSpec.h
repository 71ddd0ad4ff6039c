#pragma once

#include "data/engine/Engine.h"

#include <QString>
#include <QStringList>

// Where a connection goes.
struct ConnectionSpec
{
    DbEngine engine = DbEngine::Sqlite;
    QString database;   // SQLite: the file; PostgreSQL: the database name
    QString host;       // PostgreSQL: host name or socket folder
    int port = -1;
    QString user;
    QString password;
    bool readOnly = false;
    bool wal = true;    // SQLite: write-ahead log (off only for the single-file shipped image)
    QString options;    // PostgreSQL: further libpq connection options
    QStringList afterConnect; // run after every opening of the connection, reconnects included
};
