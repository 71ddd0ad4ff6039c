/*
 * Runs the start-up before the login, holding a busy cursor only between the callback's busy and
 * idle reports, and shows the failure message itself whenever no backend comes back.
 */
#include "app/AppStartup.h"

#include "data/session/Startup.h"
#include "widgets/BusyCursor.h"
#include "widgets/Dialogs.h"

#include <optional>

std::unique_ptr<LoginBackend> prepareDatabase(Connections &dc, IniFile &ini, const QString &appDir)
{
    std::optional<BusyCursor> cursor;
    startup::Prepared prepared = startup::prepareDatabase(dc, ini, appDir, [&](bool busy) {
        if (busy)
            cursor.emplace();
        else
            cursor.reset();
    });
    if (!prepared.backend)
        Dialogs::instance().message(nullptr, prepared.failure.message);
    return std::move(prepared.backend);
}
