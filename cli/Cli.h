#pragma once

#include <QStringList>

class QTextStream;

// qorvel-cli: what an office runs from cron or a script, with the same rules, rights and results as the
// windows, without widgets. Returns the process's exit status; messages go to `err` in Chinese.
namespace cli {

int run(const QStringList &arguments, QTextStream &out, QTextStream &err);
// The process's run, once its application object is made: the command line, stdout and stderr.
int runProcess();

} // namespace cli
