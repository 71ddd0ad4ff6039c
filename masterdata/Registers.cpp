/*
 * Defines each simple register's caption, table, grid and columns as function-local statics built
 * on first use, and hands out row stores that require the right to edit master data on every
 * change. The staff namespace does the same for the staff register and adds its help text, its
 * columns, the department lookup for the grid and the two hooks that set a new worker's values.
 */
#include "masterdata/Registers.h"

#include "data/RowStore.h"
#include "data/session/Rights.h"
#include "data/store/Connections.h"

#include <QSqlRecord>

namespace registers {

// A width of 0 leaves the column at the grid's default width.
const RegisterDef &dept()
{
    static const RegisterDef d{"部门登记", "objDept", "grdMain", {{"deptCode", "部门", 219}, {"groups", "小组数", 0}},
                               "如果不分组，则小组数填0"};
    return d;
}

const RegisterDef &process()
{
    static const RegisterDef d{"工序登记",
                               "objProcess",
                               "DBGrid1",
                               {{"ProcessCode", "工序名称", 195}, {"Descript", "具体描述", 452}},
                               "此处登记的工序并非针对具体款式的，具体款式的工序在具体制单中登记。"};
    return d;
}

const RegisterDef &color()
{
    static const RegisterDef d{"颜色登记", "objColor", "grdMain", {{"ColorCode", "颜色", 175}}, ""};
    return d;
}

const RegisterDef &size()
{
    static const RegisterDef d{"尺码登记", "objSize", "grdMain", {{"sizeCode", "尺码", 82}}, ""};
    return d;
}

// The rights module is asked with a login that carries only the right type and no name, so the
// answer depends on the type alone.
bool readOnlyFor(int rightType)
{
    return !rights::allows(CurrentLogin{QString(), rightType}, rights::Act::EditMasterData);
}

RowStore rows(const Session &session, const RegisterDef &def)
{
    RowStore store(session.db, QString::fromLatin1(def.table));
    // The right is set on the store itself, so every insert, change and deletion through it is
    // checked, whoever calls it.
    store.requireRight(session.login, rights::Act::EditMasterData);
    return store;
}

} // namespace registers

namespace staff {

QString helpText()
{
    return QStringLiteral("能力工资，是指员工正常情况下的计件工资值。用以考察一段时间内员工的计件工资是否失常。\n\n"
                          "员工姓名如有重复，请另加位数，以示区别。");
}

const std::vector<RegisterColumn> &columns()
{
    static const std::vector<RegisterColumn> c{{"StaffCode", "姓名", 99},   {"DeptID", "部门", 99},
                                               {"GroupNo", "组别", 47},     {"Sex", "性别", 0},
                                               {"BirthDay", "生日", 91},    {"BirthPlace", "籍贯", 121},
                                               {"LevelSalary", "能力工资", 66}, {"Firedd", "辞退", 35}};
    return c;
}

// Uses the same query and order as the import's department lookup.
void loadDepartments(const Db &db, CodeCache &departments)
{
    departments.load(db, QStringLiteral("SELECT deptID, deptCode FROM objDept ORDER BY deptID"));
}

// Called when a new row is created, so the leaving flag starts at 0 rather than null.
void primeNewRow(QSqlRecord &rec) { rec.setValue(QStringLiteral("Firedd"), 0); }

// Called at the first save of a new row: the group is always stored as 0 then, whatever was typed,
// and the group is set on the saved row afterwards.
void beforePostNew(QSqlRecord &rec) { rec.setValue(QStringLiteral("GroupNo"), 0); }

RowStore rows(const Session &session)
{
    RowStore store(session.db, QStringLiteral("objStaff"));
    store.requireRight(session.login, rights::Act::EditMasterData);
    return store;
}

} // namespace staff
