/*
 * Builds the confirmation question for clearing work data, and empties the work tables in one
 * transaction. Each table's rows are counted first, and the counts go into a single change-log
 * entry that commits with the deletion.
 */
#include "admin/SysInit.h"

#include "data/audit/Audit.h"
#include "data/session/Rights.h"
#include "data/engine/Database.h"
#include "data/schema/SchemaSetup.h"

namespace sysinit {

QString question()
{
    return QStringLiteral("初始化系统将清除全部制单、工票、计件和工资数据；各类档案、工资项目设置和用户保留。\n"
                          "清除前程序会先自动备份。\n确认请输入“%1”：")
        .arg(QString::fromUtf8(confirmWord));
}

QStringList clearedTables()
{
    return {QStringLiteral("datStepDone"),  QStringLiteral("datScanIssue"), QStringLiteral("datStaffDay"),
            QStringLiteral("datStepDay"),   QStringLiteral("datScan"),      QStringLiteral("datHand"),
            QStringLiteral("datBind"),      QStringLiteral("objMakeOrder"), QStringLiteral("objMakeQty"),
            QStringLiteral("objMake"),      QStringLiteral("datSalary"),    QStringLiteral("temprint")};
}

namespace {
void emptyWorkTables(const Db &db, const QString &actor)
{
    Transaction tx(db);
    Db writer = db;
    // What went is counted into the entry: the log itself is kept.
    QJsonObject counts;
    for (const QString &table : clearedTables())
        counts.insert(table, db.scalar(QStringLiteral("SELECT count(*) FROM ") + table).toLongLong());
    schema::emptyTables(writer, clearedTables());
    audit::Entry e{QStringLiteral("init"), QStringLiteral("全部制单、工票、计件和工资数据")};
    e.detail.insert(QStringLiteral("deletedRows"), counts);
    audit::append(db, actor, e);
    tx.commit();
}

} // namespace

void clearWorkData(const Session &session)
{
    // The rights check comes before any transaction opens, so a refused login clears nothing.
    rights::require(session.login, rights::Act::Administer);
    emptyWorkTables(session.db, session.login.user);
}

} // namespace sysinit
