#pragma once

#include "data/engine/Database.h"

#include <QString>
#include <functional>
#include <optional>

class QWidget;

// A read that may take a while, run off the GUI thread on a connection of its own (the same database and
// login as `db`), so that the windows keep painting. After 0.3 s a window shows a moving bar and 取消;
// 取消 stops the statement on the engine. Nothing of a cancelled or failed read reaches the caller: false
// when it was cancelled; what the work threw is thrown here, on the GUI thread.
bool readInBackground(QWidget *parent, const Db &db, const QString &what, const std::function<void(const Db &)> &work);

template <class R>
std::optional<R> readInBackground(QWidget *parent, const Db &db, const QString &what, const std::function<R(const Db &)> &work)
{
    std::optional<R> result;
    if (!readInBackground(parent, db, what, [&](const Db &own) { result = work(own); }))
        return std::nullopt;
    return result;
}
