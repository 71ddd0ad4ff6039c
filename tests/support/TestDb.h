#pragma once

#include "data/engine/Database.h"

#include <QString>
#include <QStringList>

// The engines the database tests run on: every database test is data-driven with one row per engine.
// "sqlite" always; "postgres" when QORVEL_PG_HOST (socket folder or host) and QORVEL_PG_PORT name a test
// server on which the operating-system account is a superuser. A configured engine that does not open
// fails the test; it is never skipped.
QStringList configuredBackends();
void addBackendRows(); // the column "backend", one row per configured engine
void addBackendAndRightRows(); // "backend" × "rightType" -1 (the administrator), 0, 1 and 2
void addServerRows();  // the same, for the tests of what only a server does (see QORVEL_REQUIRE_SERVER)

// In a test fed by addServerRows: skips, saying why, when no server is configured.
#define QORVEL_REQUIRE_SERVER()                                                                                    \
    do {                                                                                                           \
        QFETCH(QString, backend);                                                                                  \
        if (backend.isEmpty())                                                                                     \
            QSKIP("no PostgreSQL server configured (QORVEL_PG_HOST, QORVEL_PG_PORT)");                            \
    } while (false)

// A fresh database with the schema on `backend`, under the connection name `name` (opened as the
// administrator). The embedded file lives in `folder`; on the server each database is a schema of its own
// in one test database.
Db createTestDatabase(const QString &backend, const QString &folder, const QString &name);

// Where the server database made by createTestDatabase(…, name) is, for logins of other users.
ConnectionSpec testServerSpec(const QString &name);

// What a program killed in the middle of a write leaves of the embedded database `file` (taken to the
// rollback-journal mode): `fileCopy`, with some pages of the unfinished write in it, and `journalCopy`, the
// hot journal holding those pages as they were before. An empty name is not copied. `file` itself keeps
// what it held.
void copyMidWrite(const QString &file, const QString &fileCopy, const QString &journalCopy);

// A full disk for this process while the guard lives: no file grows past `bytes`. SIGXFSZ is ignored, so a
// write beyond fails with EFBIG as one on a full disk fails with ENOSPC.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(qint64 bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    unsigned long long m_before = 0;
    void (*m_handler)(int) = nullptr;
};
