#pragma once

#include "data/store/EngineOps.h"

#include <QString>

class QWidget;
struct WindowWorkspace;

// The maintenance commands of the main window that open no form: password change, backup, restore.

// Asks for the old password and the new one twice and changes it. Returns false when the program must
// end (the password changed but the main connection could not be opened again).
bool ChangePassword(QWidget *parent, WindowWorkspace &ws, bool windowsOpen);
void BackupDatabases(QWidget *parent, WindowWorkspace &ws);
// After the main window's question was answered Yes.
void RestoreDatabase(QWidget *parent, WindowWorkspace &ws);

// 初始化系统: after the typed confirmation and an automatic backup, the records of work are emptied.
void InitializeSystem(QWidget *parent, WindowWorkspace &ws);
