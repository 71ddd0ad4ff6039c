#include "AppStartup.h"

#include "BusyCursor.h"
#include "DataModule.h"
#include "DbError.h"
#include "Dialogs.h"
#include "IniFile.h"
#include "Login.h"
#include "Startup.h"
#include "Texts.h"

#include <QDir>

std::unique_ptr<LoginBackend> prepareDatabase(TdcFrm &dc, IniFile &ini, const QString &appDir)
{
    try {
        if (startup::providerOf(ini) != startup::Provider::Embedded)
            throw DbError(QString::fromUtf8(texts::unknownProvider) +
                          ini.value(QStringLiteral("DB"), QStringLiteral("Provider")));
        const QString folder = startup::dataFolder(ini);
        startup::prepareDataFolder(folder);
        const QString file = QDir(folder).filePath(QLatin1String(startup::databaseFileName));
        {
            BusyCursor busy;
            startup::provisionDatabase(QDir(appDir).filePath(QLatin1String(startup::imageFileName)), file);
            startup::openTool(dc, file);
        }
        return std::make_unique<EmbeddedLoginBackend>(file);
    } catch (const DbError &e) {
        Dialogs::instance().message(nullptr, e.text());
    }
    return nullptr;
}
