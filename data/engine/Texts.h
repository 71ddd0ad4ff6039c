#pragma once

// The system's own texts that more than one file uses.
namespace texts {

inline constexpr const char *appTitle = "Qorvel服装ERP工厂管理模块";
// The data folder of the embedded database cannot be created or opened.
inline constexpr const char *noDataFolder = "您的数据文件夹无法创建或打开；如果已存在，请以系统管理员的用户名登录操作系统！";
inline constexpr const char *networkFolder =
    "数据文件夹位于网络文件系统上，内置数据库在这里不能安全地锁定文件。请改用本机上的文件夹，"
    "或让多台电脑共用数据库服务器。";
inline constexpr const char *openFolder =
    "数据文件夹“%1”任何用户都可以写入，别人可以用自己的文件替换数据库。程序不在这里运行。"
    "请收回其他用户的写权限（chmod o-w “%1”），或为共用的文件夹加上粘滞位（chmod +t “%1”）。";
inline constexpr const char *initFailed = "初始化系统失败！请稍候重试。";
inline constexpr const char *unknownProvider = "Revudov.ini中的数据库类型（Provider）无法识别：";

} // namespace texts

namespace texts {
inline constexpr const char *noServer = "您尚未安装PostgreSQL；如果已安装，请以系统管理员的用户名登录操作系统！";
inline constexpr const char *connectionLost =
    "与数据库服务器的连接已断开，刚才的操作没有完成。\n请检查网络和服务器；服务器恢复后，重做该操作即可，程序会自动重新连接。";
inline constexpr const char *serverStillAway = "仍然无法连接数据库服务器，请稍候重试。\n";
// The server refuses the login the program connected with: the user was deleted or his password changed.
inline constexpr const char *loginGone =
    "您的登录已不存在，或密码已经失效（用户已被删除，或密码已被更改），刚才的操作没有完成。\n"
    "程序无法再用这个登录连接数据库服务器：请退出程序，用有效的用户名和密码重新登录。";
// The same on the embedded file: the user was deleted while the program was open.
inline constexpr const char *loginDeleted =
    "您的登录已不存在（用户已被删除），程序不能再用它工作，现在关闭；没有保存的修改不会写入。\n请用有效的用户名和密码重新登录。";
} // namespace texts

namespace texts {
// The connection broke after a commit was sent and the server could not be asked whether it was stored.
inline constexpr const char *commitOutcomeUnknown =
    "与数据库服务器的连接在保存的最后一步断开，暂时无法确定刚才的修改是否已经保存。\n"
    "请不要马上重做：等服务器恢复后，刷新（重新打开）窗口查看，确认没有保存后再重做。";
// The commit is stored on the primary, but no standby confirmed receiving it in time: were the primary lost
// now, the standby that takes its place would lack it.
inline constexpr const char *standbyUnconfirmed =
    "刚才的修改已经保存在主服务器上，但备用服务器没有及时确认收到。万一主服务器这时出故障、换成备用服务器，"
    "这次修改可能会丢失。\n请不要马上重做：过一会儿刷新（重新打开）窗口查看，确认没有保存后再重做。";
// A row changed or deleted by another user since it was read.
inline constexpr const char *rowChanged = "该记录已被其他用户修改或删除，请刷新后再改。";
} // namespace texts

// Start-up of the embedded database: what is wrong with the file or its folder. %1 is the file or folder.
namespace texts {
inline constexpr const char *foreignFile =
    "文件%1不是本程序的数据库，程序没有改动它。\n请把它移到别处或改名，然后重新启动程序，程序会建立新的数据库。";
// %2: the journal beside it, which belongs with it.
inline constexpr const char *foreignFileInUse =
    "文件%1不是本程序的数据库，程序没有改动它。\n它旁边有另一个程序正在使用的日志文件%2，这两个文件必须放在一起："
    "请先关闭那个程序，再把两个文件一起移到别处或改名，然后重新启动程序，程序会建立新的数据库。";
// The file could not be read now; nothing is known against it. %2: the folder whose disk is full.
inline constexpr const char *fullDiskAtRead =
    "无法读取数据库%1：磁盘已满，文件夹%2中放不下读取它所需的工作文件。程序没有改动数据库，请不要移走它。\n"
    "请在文件夹%2所在的磁盘上腾出空间，然后重新启动程序。\n";
inline constexpr const char *busyAtRead =
    "数据库%1正被其他程序独占，暂时无法读取。程序没有改动它，请稍候重新启动程序。\n";
inline constexpr const char *unreadableFile =
    "无法读取数据库%1（磁盘故障或空间不足），程序没有改动它，请不要移走它。请检查磁盘后重新启动程序。\n";
inline constexpr const char *noVersionRow = "数据库中没有版本记录。";
inline constexpr const char *damagedFile = "数据库%1已损坏或不完整，程序没有改动它。请从备份恢复数据库。\n";
inline constexpr const char *readOnlyFile =
    "数据库文件%1是只读的，程序无法写入。\n请取消它的只读属性，或请系统管理员给当前用户写入它的权限。";
inline constexpr const char *readOnlyFolder =
    "数据文件夹%1无法写入，数据库%2需要在其中建立日志文件。\n请系统管理员给当前用户写入该文件夹的权限。";
inline constexpr const char *notFileOwner = "当前操作系统用户不是数据库文件的所有者。";
inline constexpr const char *noDatabase = "数据库不存在。";
inline constexpr const char *wrongLogin = "用户名或密码不对。";
} // namespace texts
