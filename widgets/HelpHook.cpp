/*
 * Keeps one help routine and the form that installed it in file-local globals. install replaces
 * both, clear empties them only for the matching owner, and run calls the routine or falls back to
 * a message box with the built-in text.
 */
#include "widgets/HelpHook.h"

#include "widgets/Dialogs.h"

namespace {
const QObject *g_owner = nullptr;
std::function<void()> g_routine;
} // namespace

namespace helpHook {

void install(const QObject *owner, std::function<void()> routine)
{
    g_owner = owner;
    g_routine = std::move(routine);
}

void clear(const QObject *owner)
{
    // A later install by another form has replaced g_owner, so the earlier form's clear leaves the
    // newer hook alone.
    if (g_owner != owner)
        return;
    g_owner = nullptr;
    g_routine = nullptr;
}

bool isSet() { return bool(g_routine); }

void run(QWidget *parent)
{
    if (g_routine)
        g_routine();
    else
        Dialogs::instance().message(parent, defaultText());
}

QString defaultText()
{
    return QStringLiteral("本系统采用即时帮助系统，具体场合，具体提示。\n\n\n\n数据记录键盘操作说明：\n\n"
                          "产生一条新记录，在最后一行用下箭头即可；\n\n取消正在编辑的更改，用ESC键；\n\n"
                          "提交编辑的数据，只需将光标移出该行即可；\n\n字段间移动，用TAB键；\n\n"
                          "弹出下拉框，用ALT加下箭头；\n\n“是否”字段，Y表示“是”，什么都不填则为”否“。\n\n\n"
                          "另外，很多窗体中，右键有弹出快捷菜单。");
}

} // namespace helpHook
