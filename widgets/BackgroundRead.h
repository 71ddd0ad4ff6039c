#pragma once

#include "data/engine/Database.h"
#include "data/engine/Work.h"

#include <QString>
#include <functional>
#include <optional>

class QWidget;

// Work that may take a while (a read, an export, a backup or restore), run off the GUI thread so that the
// windows keep painting. After 0.3 s a window shows `what`, a bar (moving while the work does not say how
// much it has to do) and 取消, which asks the work to stop (WorkProgress::requestCancel); once the work is
// past its point of no return 取消 is refused and the window says so. `work` touches no widget and none of
// the GUI thread's connections. False when it was cancelled: it threw, or stopped, on the request, or it
// read to its end after it (what it read is not given). What it threw otherwise is thrown here, on the GUI
// thread.
bool runInBackground(QWidget *parent, const QString &what, WorkProgress &progress, const std::function<void()> &work);

// What the progress window says while a window reads.
inline QString readingText() { return QStringLiteral("正在读取数据，请稍候…"); }

// Where a read goes: the main connection's server, or, for an analysis, the standby when the ini says
// `ReadFrom=standby` (the primary when no standby answers).
enum class ReadFrom { Primary, Analyses };

// A read (or a write in a transaction of its own) on a connection of its own, the same database and login
// as `db`: 取消 stops its statement on the engine. Nothing of a cancelled or failed read reaches the caller.
// `lag`, when given, gets how many seconds the standby that was read lagged behind (0 on a primary).
bool readInBackground(QWidget *parent, const Db &db, const QString &what, const std::function<void(const Db &)> &work,
                      ReadFrom from = ReadFrom::Primary, double *lag = nullptr);

// For the tests: `before` runs on the read's own connection ahead of every background read (null: nothing),
// so that a read lasts as long as a test needs, and stops on 取消 as the read would.
void setBeforeBackgroundRead(std::function<void(const Db &)> before);

template <class R>
std::optional<R> readInBackground(QWidget *parent, const Db &db, const QString &what, const std::function<R(const Db &)> &work,
                                  ReadFrom from = ReadFrom::Primary, double *lag = nullptr)
{
    std::optional<R> result;
    if (!readInBackground(parent, db, what, [&](const Db &own) { result = work(own); }, from, lag))
        return std::nullopt;
    return result;
}
