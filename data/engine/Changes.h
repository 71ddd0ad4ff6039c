#pragma once

#include "data/engine/Database.h"

#include <QString>
#include <atomic>
#include <memory>

class QObject;
class QSqlDriver;

// What a reader that follows the database (the station's board) asks of the engine.

// Whether others committed since the last look. On the embedded file: a number that changes whenever
// another connection commits. On a server: the notifications sent on `channel` (whoever writes what is
// followed sends them at each commit), listened for on the reader's connection, again whenever that
// connection was opened anew. Used on one thread, the connection's.
class ChangeWatch
{
public:
    explicit ChangeWatch(QString channel) : m_channel(std::move(channel)) {}

    // True when something was committed since the last call, the first time, and after the connection was
    // opened anew (what was committed while nobody listened). Asking proves the connection: DbError when it
    // was lost (the next call connects again). `receiver` lives on the calling thread; the notifications
    // reach it there.
    bool changed(const Db &db, QObject *receiver);

private:
    QString m_channel;
    qlonglong m_version = -1;
    quint64 m_generation = 0;
    QSqlDriver *m_listening = nullptr;
    std::shared_ptr<std::atomic<bool>> m_notified = std::make_shared<std::atomic<bool>>(false);
};

// The embedded file's write-ahead log is otherwise copied into the file, and the file flushed, by the commit
// that fills it, before that commit returns. After this call the connection's commits only append to the
// log, and a reader copies it in the background with checkpointQuietly(). Nothing on a server.
void deferCheckpoints(const Db &db);
// Copies what it can of the log into the file without waiting for readers or writers; what cannot be
// copied now is copied next time. Nothing on a server.
void checkpointQuietly(const Db &db);
