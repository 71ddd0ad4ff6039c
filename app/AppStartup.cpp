#include "app/AppStartup.h"

#include "widgets/BusyCursor.h"
#include "data/DataModule.h"
#include "data/DbError.h"
#include "widgets/Dialogs.h"
#include "data/IniFile.h"
#include "data/Login.h"
#include "data/Startup.h"
#include "data/Texts.h"

#include <QDir>
#include <QStandardPaths>

namespace {

std::unique_ptr<LoginBackend> prepareEmbedded(TdcFrm &dc, const IniFile &ini, const QString &appDir)
{
    const QString folder = startup::dataFolder(ini);
    startup::prepareDataFolder(folder);
    const QString file = QDir(folder).filePath(QLatin1String(startup::databaseFileName));
    BusyCursor busy;
    startup::provisionDatabase(QDir(appDir).filePath(QLatin1String(startup::imageFileName)), file);
    startup::openTool(dc, file);
    return std::make_unique<EmbeddedLoginBackend>(file);
}

std::unique_ptr<LoginBackend> prepareServer(TdcFrm &dc, const IniFile &ini)
{
    const ConnectionSpec server = startup::serverLocation(ini);
    try {
        startup::openServerTool(dc, server);
    } catch (const DbError &) {
        // A workstation of a remote server cannot reach it as its own account; the database is provided
        // and upgraded from the server's machine, and the login tells whether it can be reached.
        if (startup::isLocalServer(server))
            throw;
        return std::make_unique<ServerLoginBackend>(server);
    }
    BusyCursor busy;
    startup::provisionServerDatabase(dc, server, QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    return std::make_unique<ServerLoginBackend>(server);
}

} // namespace

std::unique_ptr<LoginBackend> prepareDatabase(TdcFrm &dc, IniFile &ini, const QString &appDir)
{
    try {
        switch (startup::providerOf(ini)) {
        case startup::Provider::Embedded:
            return prepareEmbedded(dc, ini, appDir);
        case startup::Provider::Postgres:
            return prepareServer(dc, ini);
        case startup::Provider::Unknown:
            break;
        }
        throw DbError(QString::fromUtf8(texts::unknownProvider) + ini.value(QStringLiteral("DB"), QStringLiteral("Provider")));
    } catch (const DbError &e) {
        Dialogs::instance().message(nullptr, e.text());
    }
    return nullptr;
}
