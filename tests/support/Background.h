#pragma once

// What the tests of work in the background share: a statement that lasts until it is stopped, and a user
// who waits for the progress window and clicks its 取消.
#include "data/engine/Database.h"

#include <QApplication>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

namespace background {

// A statement that runs for a minute unless it is stopped.
inline QString slowStatement(const Db &db)
{
    return db.dialect().engine() == Dialect::Engine::Postgres
               ? QStringLiteral("SELECT 1 FROM pg_sleep(60)")
               : QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 2000000000) SELECT count(*) FROM c");
}

// The progress window shown now, or null.
inline QProgressDialog *shownProgress()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *progress = qobject_cast<QProgressDialog *>(w); progress && progress->isVisible())
            return progress;
    return nullptr;
}

// After `ms` the progress window is looked for (`*shown` says whether it was there) and, when `cancel`,
// its 取消 clicked as the user clicks it.
inline void lookForProgress(bool *shown, bool cancel = true, int ms = 800)
{
    *shown = false;
    QTimer::singleShot(ms, [shown, cancel] {
        if (QProgressDialog *progress = shownProgress()) {
            *shown = true;
            if (cancel)
                progress->findChild<QPushButton *>()->click();
        }
    });
}

} // namespace background
