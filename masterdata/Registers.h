#pragma once

#include <QString>
#include <vector>

class CodeCache;
class Db;
class RowStore;
struct Session;
class QSqlRecord;

// The simple registers: one editable grid over one table each.
struct RegisterColumn
{
    const char *field;
    const char *title;
    int width; // pixels; 0: default
};

struct RegisterDef
{
    const char *caption;
    const char *table;
    const char *gridName;
    std::vector<RegisterColumn> columns;
    const char *helpText; // empty: the form leaves the help hook empty
};

namespace registers {

const RegisterDef &dept();
const RegisterDef &process();
const RegisterDef &color();
const RegisterDef &size();

// The manager (right type 2) reads the registers; everyone else may change them.
bool readOnlyFor(int rightType);

// The rows of the register's table as its grid edits them: every insert, change and deletion needs the
// right to edit master data, checked by the store whoever calls it.
RowStore rows(const Session &session, const RegisterDef &def);

} // namespace registers

// The staff register's rules.
namespace staff {

QString helpText();
const std::vector<RegisterColumn> &columns();

// Departments by id and name, for the department column.
void loadDepartments(const Db &db, CodeCache &departments);

// The staff register's rows, under the same right as the other registers.
RowStore rows(const Session &session);

// A new worker starts as not left, and is always saved with group 0: the group is set on the saved row.
void primeNewRow(QSqlRecord &rec);
void beforePostNew(QSqlRecord &rec);

} // namespace staff
