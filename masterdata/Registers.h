#pragma once

#include <QString>
#include <vector>

class CodeCache;
class Db;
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

} // namespace registers

// The staff register's rules.
namespace staff {

QString helpText();
const std::vector<RegisterColumn> &columns();

// Departments by id and name, for the department column.
void loadDepartments(const Db &db, CodeCache &departments);

// A new worker starts as not left, and is always saved with group 0: the group is set on the saved row.
void primeNewRow(QSqlRecord &rec);
void beforePostNew(QSqlRecord &rec);

} // namespace staff
