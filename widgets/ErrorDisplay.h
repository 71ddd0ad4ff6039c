#pragma once

#include "data/engine/DbError.h"
#include "widgets/Dialogs.h"

#include <exception>

class QWidget;

// The general error display: a message box with the error's own text.
void showError(QWidget *parent, const QString &text);

// Runs `work` in a form handler; any failure is shown by the general error display and never crosses the
// event loop. Returns true when `work` finished.
template <class F> bool guarded(QWidget *parent, F &&work)
{
    try {
        work();
        return true;
    } catch (const DbError &e) {
        showError(parent, e.text());
    } catch (const std::exception &e) {
        showError(parent, QString::fromLocal8Bit(e.what()));
    }
    return false;
}
