/*
 * Shows an error's text in a message box through the shared dialogs instance.
 */
#include "widgets/ErrorDisplay.h"

void showError(QWidget *parent, const QString &text) { Dialogs::instance().message(parent, text); }
