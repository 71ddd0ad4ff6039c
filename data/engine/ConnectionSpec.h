#pragma once

#include "data/engine/Engine.h"

#include <QString>
#include <QStringList>

// Where a connection goes.
struct ConnectionSpec
{
    DbEngine engine = DbEngine::Sqlite;
    QString database;   // SQLite: the file; PostgreSQL: the database name
    QString host;       // PostgreSQL: host name or socket folder; several, comma-separated, for a primary
                        // and its standbys
    int port = -1;
    QString ports;      // PostgreSQL: one port per host, comma-separated, when several hosts listen on
                        // different ports (`port` is -1 then)
    // PostgreSQL, several hosts: which of them to take ("read-write": the primary, whichever it is now;
    // "prefer-standby": a standby when one answers, else the primary). Empty: "read-write".
    QString targetSession;
    // PostgreSQL with a standby: the analyses read there (ini `ReadFrom=standby`), the backup dumps from
    // there (`BackupFrom=standby`); writes never go there.
    bool analysesFromStandby = false;
    bool backupFromStandby = false;
    QString user;
    QString password;
    bool readOnly = false;
    bool wal = true;    // SQLite: write-ahead log (off only for the single-file shipped image)
    QString options;    // PostgreSQL: further libpq connection options
    QStringList afterConnect; // run after every opening of the connection, reconnects included
};
