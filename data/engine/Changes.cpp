#include "data/engine/Changes.h"

#include <QObject>
#include <QSqlDriver>

bool ChangeWatch::changed(const Db &db, QObject *receiver)
{
    if (db.dialect().engine() == Dialect::Engine::Sqlite) {
        // Any commit to the file by another connection changes this number.
        const qlonglong v = db.scalar(QStringLiteral("PRAGMA data_version")).toLongLong();
        const bool fresh = v != m_version;
        m_version = v;
        return fresh;
    }
    // Asking anything notices a connection the server dropped (the next statement opens a new one).
    db.scalar(QStringLiteral("SELECT 1"));
    bool fresh = false;
    if (db.generation() != m_generation) {
        m_generation = db.generation();
        QSqlDriver *driver = db.handle().driver();
        driver->unsubscribeFromNotification(m_channel);
        driver->subscribeToNotification(m_channel);
        if (driver != m_listening) {
            m_listening = driver;
            QObject::connect(driver, &QSqlDriver::notification, receiver, [notified = m_notified] { *notified = true; });
        }
        fresh = true;
    }
    return m_notified->exchange(false) || fresh;
}

void deferCheckpoints(const Db &db)
{
    if (db.dialect().engine() == Dialect::Engine::Sqlite)
        db.run(QStringLiteral("PRAGMA wal_autocheckpoint=0"));
}

void checkpointQuietly(const Db &db)
{
    if (db.dialect().engine() == Dialect::Engine::Sqlite)
        db.exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
}
