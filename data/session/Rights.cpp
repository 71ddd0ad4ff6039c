/*
 * Decides, by the login's right type, whether an act is allowed and gives the refusal text that
 * goes with it. require joins the two by throwing DbError with that text when allows says no.
 */
#include "data/session/Rights.h"

#include "data/engine/DbError.h"

namespace rights {

bool allows(const CurrentLogin &login, Act act)
{
    // The administrator, or a stored -1, passes every act before the switch. Otherwise only the
    // listed types pass; for example, rightType 2 asking for ChangeSalary gets false.
    if (login.isDbo() || login.rightType == -1) // -1: all rights
        return true;
    // Unknown right types (a row written by hand) get nothing they might not have.
    switch (act) {
    case Act::RecordPieceWork:
    case Act::EnterBundles:
        return login.rightType == 0;
    case Act::EditMasterData:
        return login.rightType == 0 || login.rightType == 1;
    case Act::ReadSalary:
        return login.rightType == 1 || login.rightType == 2;
    case Act::ChangeSalary:
        return login.rightType == 1;
    case Act::ReadAudit:
        return login.rightType == 2;
    // These are reached only by non-administrators, so they are always refused here.
    case Act::ChangeRate:
    case Act::Administer:
        return false;
    }
    // Reached only for an Act value outside the enumerators, which is refused.
    return false;
}

QString refusal(Act act)
{
    switch (act) {
    case Act::RecordPieceWork:
    case Act::EnterBundles:
        return QStringLiteral("您没有录入工票的权限");
    case Act::ChangeRate:
        return QStringLiteral("只有系统管理员才可以更改工价系数。");
    case Act::EditMasterData:
        return QStringLiteral("您没有修改资料的权限！");
    case Act::ReadSalary:
        return QStringLiteral("您没有此项操作权限！");
    case Act::ChangeSalary:
        return QStringLiteral("您没有操作工资表的权限！");
    case Act::Administer:
        return QStringLiteral("只有系统管理员才有此项操作权限！");
    case Act::ReadAudit:
        return QStringLiteral("只有系统管理员和经理主管才可以查看操作记录！");
    }
    // Same fallback for an Act value outside the enumerators: the generic refusal.
    return QStringLiteral("您没有此项操作权限！");
}

void require(const CurrentLogin &login, Act act)
{
    if (!allows(login, act))
        throw DbError(refusal(act));
}

} // namespace rights
