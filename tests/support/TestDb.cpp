#include "TestDb.h"

#include "Schema.h"

#include <QDir>
#include <QTest>

QStringList configuredBackends() { return {QStringLiteral("sqlite")}; }

void addBackendRows()
{
    QTest::addColumn<QString>("backend");
    for (const QString &b : configuredBackends())
        QTest::newRow(b.toUtf8().constData()) << b;
}

Db createTestDatabase(const QString &backend, const QString &folder, const QString &name)
{
    if (backend != QLatin1String("sqlite"))
        qFatal("unknown backend");
    ConnectionSpec spec;
    spec.database = QDir(folder).filePath(name + QStringLiteral(".db"));
    QFile::remove(spec.database);
    Db db = Db::open(spec, name);
    schema::create(db);
    return db;
}
