#pragma once

class QCoreApplication;

// Qt's own texts (standard buttons 确定/取消/是/否, the edit menu of a text field) in Simplified Chinese, from
// the translations Qt ships, and the Chinese locale as every widget's default (calendar, dates, numbers)
// whatever LANG says; a window shown without a title of its own takes the program's (its display name), and
// every window bears the program's icon.
// Returns false when the translations are not installed (the texts then stay English).
bool installQtChinese(QCoreApplication &app);
