#pragma once

#include "Database.h"

#include <QString>
#include <QStringList>

// The engines the database tests run on: every database test is data-driven with one row per engine.
QStringList configuredBackends();
// Adds the column "backend" and one row per configured engine.
void addBackendRows();

// A fresh database with the schema on `backend`, under the connection name `name`; for the embedded engine
// the file lives in `folder`.
Db createTestDatabase(const QString &backend, const QString &folder, const QString &name);
