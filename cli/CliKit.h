#pragma once

#include "data/session/CommandLine.h"
#include "data/session/Login.h"
#include "data/export/ResultTable.h"
#include "data/session/Workspace.h"

#include <QDate>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextStream>
#include <functional>
#include <map>
#include <memory>

// What every command of qorvel-cli shares: its options parsed in one place, the connection and login made
// as the program makes them, the reports written as the windows export them. A command gathers its
// parameters, calls the core's action and writes its result; it never holds SQL of its own.
namespace cli {

QString s(const char *utf8);

// The options are parsed as every program without windows parses them.
using cmdline::Options;
using cmdline::UsageError;

// A date written YYYY-MM-DD, nothing before or after it.
QDate dateOption(const Options &o, const QString &name);
// --from and --to.
std::pair<QDate, QDate> rangeOption(const Options &o);
// --year and --month (2004..9999, 1..12).
std::pair<int, int> yearMonthOption(const Options &o);
std::pair<int, int> yearMonth(const QString &year, const QString &month);

struct Context
{
    Workspace ws;
    QTextStream &out;
    QString iniPath;
    QString dbFile;
    QString user;
    QString passwordFile;
    std::unique_ptr<LoginBackend> backend;

    const Db &db() const { return ws.dc.mainDb; }
    // Start-up and login as the program does them (startup::connect); the ini file is read, never written.
    void connect();
};

// The outputs every report takes.
const QStringList &reportOutputs();
// A report's table to --csv and/or --xlsx (at least one is required), the window's hidden columns left out.
void writeReport(const ResultTable &table, const Options &o, const QStringList &hidden = {});
void writeCsv(const ResultTable &table, const QString &file, const QStringList &hidden = {});
// Refuses (UsageError) when neither --csv nor --xlsx is given.
void requireOutput(const Options &o);

// One command of the table: its words ("report day"), the line of the overview, its whole help, its run.
struct Command
{
    QString name;
    QString summary;
    QString usage;
    std::function<void(Context &, const QStringList &)> run;
};

// The commands of each group, gathered into the one table.
void addReportCommands(QList<Command> &table);
void addPayrollCommands(QList<Command> &table);
void addAdminCommands(QList<Command> &table);
void addStationCommands(QList<Command> &table);
void addImportCommands(QList<Command> &table);
void addAuditCommands(QList<Command> &table);

// The print commands' words and help, with the runs each executable gives them: qorvel-cli hands the
// command line to qorvel-cli-print, which links the page drawing that qorvel-cli leaves out.
using CommandRun = std::function<void(Context &, const QStringList &)>;
QList<Command> printCommands(const CommandRun &tickets, const CommandRun &slips);
void addPrintCommands(QList<Command> &table);

} // namespace cli
