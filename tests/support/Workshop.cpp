#include "data/schema/Schema.h"
#include "tests/support/Workshop.h"

#include "data/session/Session.h"
#include "widgets/TMyDBGrid.h"
#include "tests/support/TestDb.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyledItemDelegate>
#include <QTest>

namespace {
int g_serial = 0;
}

Workshop::Workshop(const QString &backend, int rightType)
{
    dc.mainDb = createTestDatabase(backend, dir.path(), QStringLiteral("shop%1").arg(++g_serial));
    ws.login.user = rightType < 0 ? s("dbo") : s("clerk");
    ws.login.rightType = rightType; // as the login reads it from sysRight
    if (rightType >= 0) {
        schema::insert(dc.mainDb, s("sysRight"), {{s("ldbUser"), s("clerk")}, {s("rightType"), rightType}});
        // The embedded file keeps its users' logins; a clerk who is none of them is ended at his first command.
        if (dc.mainDb.dialect().engine() == Dialect::Engine::Sqlite)
            schema::insert(dc.mainDb, s("sysLogin"), {{s("loginName"), s("clerk")}, {s("pwHash"), s("-")}});
    }
    main = std::make_unique<TmainFrm>(ws);
    main->resize(1280, 800);
    main->show();
}

Workshop::~Workshop()
{
    main.reset();
    dc.mainDb = Db();
}

QWidget *Workshop::openForm(const char *command)
{
    main->execute(QLatin1String(command));
    return main->workForm();
}

// The open cell editor of a grid.
QWidget *editorOf(TMyDBGrid *grid)
{
    for (QWidget *w : grid->viewport()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (w->isVisible())
            return w;
    return nullptr;
}

// Key presses carrying `text`, as a keyboard or a barcode reader sends them (Chinese included).
void typeText(QWidget *target, const QString &text)
{
    for (const QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(target, &release);
    }
}

// Types into a cell as a clerk would, and Tabs on to the next cell. False when the cell gives no editor
// (a read-only grid): the keys then reach the grid itself.
bool typeCell(TMyDBGrid *grid, int viewRow, const QString &field, const QString &text, bool tab)
{
    const QModelIndex idx = grid->model()->index(viewRow, grid->columnOf(field));
    grid->setCurrentIndex(idx);
    if (!editorOf(grid))
        grid->edit(idx);
    QWidget *editor = editorOf(grid);
    if (!editor) {
        typeText(grid, text);
        return false;
    }
    if (auto *combo = qobject_cast<QComboBox *>(editor)) {
        combo->setEditText(text);
    } else if (auto *line = qobject_cast<QLineEdit *>(editor)) {
        line->clear();
        typeText(line, text);
    }
    if (tab)
        QTest::keyClick(editor, Qt::Key_Tab);
    return true;
}

QString cellText(TMyDBGrid *grid, int viewRow, const QString &field)
{
    const QModelIndex idx = grid->model()->index(viewRow, grid->columnOf(field));
    auto *delegate = qobject_cast<QStyledItemDelegate *>(grid->itemDelegateForIndex(idx));
    return delegate->displayText(idx.data(Qt::EditRole), QLocale());
}

void leaveRow(TMyDBGrid *grid) { QTest::keyClick(grid, Qt::Key_Up); }

void press(TMyDBGrid *grid, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QWidget *target = grid->openEditor() ? grid->openEditor() : grid;
    QTest::keyClick(target, key, modifiers);
}

void keyIn(TMyDBGrid *grid, const QString &text)
{
    for (const QChar ch : text)
        typeText(grid->openEditor() ? grid->openEditor() : grid, QString(ch));
}

void standOn(TMyDBGrid *grid, int viewRow, const QString &field)
{
    grid->setCurrentIndex(grid->model()->index(viewRow, grid->columnOf(field)));
}

void clickCell(TMyDBGrid *grid, int viewRow, const QString &field)
{
    const QRect cell = grid->visualRect(grid->model()->index(viewRow, grid->columnOf(field)));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
}
