#pragma once

#include "widgets/WindowWorkspace.h"
#include "widgets/Dialogs.h"
#include "app/TmainFrm.h"

#include <QTemporaryDir>
#include <memory>

class TMyDBGrid;

inline QString s(const char *utf8) { return QString::fromUtf8(utf8); }

// A database on one engine, a login of the given right type (-1 for the administrator) and the main
// window on them, with the dialogs answered by the test.
struct Workshop
{
    QTemporaryDir dir;
    WindowWorkspace ws;
    Connections &dc = ws.dc;
    ScriptedDialogs dialogs;
    std::unique_ptr<TmainFrm> main;

    Workshop(const QString &backend, int rightType);
    ~Workshop();
    QWidget *openForm(const char *command);
    template <class F> F *open(const char *command)
    {
        auto *form = qobject_cast<F *>(openForm(command));
        if (!form)
            qFatal("%s opened no form", command);
        return form;
    }
};

// The open cell editor of a grid.
QWidget *editorOf(TMyDBGrid *grid);
// Key presses carrying `text`, as a keyboard or a barcode reader sends them (Chinese included).
void typeText(QWidget *target, const QString &text);
// Types into a cell as a clerk would, and Tabs on to the next cell. False when the cell gives no editor
// (a read-only grid): the keys then reach the grid itself.
bool typeCell(TMyDBGrid *grid, int viewRow, const QString &field, const QString &text, bool tab = true);
// What a cell shows.
QString cellText(TMyDBGrid *grid, int viewRow, const QString &field);
void leaveRow(TMyDBGrid *grid);

// The keyboard at a grid: keys go where the user's would, to the open cell editor or else to the grid.
void press(TMyDBGrid *grid, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
void keyIn(TMyDBGrid *grid, const QString &text);
// Stands on a cell (no editor opens by arriving).
void standOn(TMyDBGrid *grid, int viewRow, const QString &field);
// A mouse click on a cell.
void clickCell(TMyDBGrid *grid, int viewRow, const QString &field);
