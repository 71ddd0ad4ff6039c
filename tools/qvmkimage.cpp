// Builds the shipped database image: an empty database with the schema and the seeded rows, as one
// self-contained SQLite file.
#include "data/engine/Database.h"
#include "data/engine/DbError.h"
#include "data/schema/SchemaSetup.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Exactly one argument, the output path; exit code 2 for a usage error, 1 for a database or
    // file failure.
    if (argc != 2) {
        std::fprintf(stderr, "usage: qvmkimage OUTPUT\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    // The image is built under OUTPUT.tmp and renamed only when complete, so a failed build never
    // leaves a partial file at OUTPUT.
    const QString temp = out + QStringLiteral(".tmp");
    QFile::remove(temp);
    try {
        ConnectionSpec params;
        params.database = temp;
        params.wal = false;
        {
            // Scoped so the connection is closed before the connection named "image" is removed
            // and the file renamed.
            Db db = Db::open(params, QStringLiteral("image"));
            schema::create(db);
            db.execDdl(QStringLiteral("VACUUM"));
        }
        Db::remove(QStringLiteral("image"));
    } catch (const DbError &e) {
        std::fprintf(stderr, "qvmkimage: %s\n", e.what());
        QFile::remove(temp);
        return 1;
    }
    // QFile::rename does not replace an existing file, so the old output goes first.
    QFile::remove(out);
    if (!QFile::rename(temp, out)) {
        std::fprintf(stderr, "qvmkimage: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
