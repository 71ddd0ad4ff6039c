#pragma once

#include <QString>
#include <functional>

class QObject;
class QWidget;

// The application-wide help hook: a working form installs its help routine when created and clears it
// when closed; F1 runs it, or shows the default help text when no form has installed one.
namespace helpHook {

void install(const QObject *owner, std::function<void()> routine);
// Clears the hook only when `owner` installed it (a form closing late never clears its successor's hook).
void clear(const QObject *owner);
bool isSet();
// Runs the hook, or shows the default help text.
void run(QWidget *parent);

QString defaultText();

} // namespace helpHook
