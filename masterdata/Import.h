#pragma once

#include "data/export/ImportKit.h"

struct Session;
class Db;
struct RegisterDef;

// The staff register and the simple registers from a spreadsheet, and the tables they are exported as
// (whose titles an import reads back). A row is matched by its name or code; an import adds and changes
// rows and never deletes one. Everything is written in one transaction, through the registers' own row
// stores (the right to edit master data), or nothing is.
namespace registerimport {

// The staff register as exported: 姓名, 部门 (by name), 组别, 性别, 生日, 籍贯, 能力工资, 辞退, 备注.
ResultTable staffTable(const Db &db);
// A simple register as exported: its grid's columns under their titles.
ResultTable registerTable(const Db &db, const RegisterDef &def);

// Workers by 姓名; the department by its name, which must be in the department register.
importing::Outcome importStaff(const Session &session, const sheets::Sheet &sheet, const importing::Options &options);
// Departments, processes, colours or sizes, the register told by the titles of the file.
importing::Outcome importRegister(const Session &session, const sheets::Sheet &sheet, const importing::Options &options);

} // namespace registerimport
