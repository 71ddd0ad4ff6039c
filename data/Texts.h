#pragma once

// The system's own texts that more than one file uses.
namespace texts {

inline constexpr const char *appTitle = "Qorvel服装ERP工厂管理模块";
// The data folder of the embedded database cannot be created or opened.
inline constexpr const char *noDataFolder = "您的数据文件夹无法创建或打开；如果已存在，请以系统管理员的用户名登录操作系统！";
inline constexpr const char *networkFolder =
    "数据文件夹位于网络文件系统上，内置数据库在这里不能安全地锁定文件。请改用本机上的文件夹，"
    "或让多台电脑共用数据库服务器。";
inline constexpr const char *initFailed = "初始化系统失败！请稍候重试。";
inline constexpr const char *unknownProvider = "Revudov.ini中的数据库类型（Provider）无法识别：";

} // namespace texts

namespace texts {
inline constexpr const char *noServer = "您尚未安装PostgreSQL；如果已安装，请以系统管理员的用户名登录操作系统！";
inline constexpr const char *connectionLost =
    "与数据库服务器的连接已断开，刚才的操作没有完成。\n请检查网络和服务器；服务器恢复后，重做该操作即可，程序会自动重新连接。";
inline constexpr const char *serverStillAway = "仍然无法连接数据库服务器，请稍候重试。\n";
} // namespace texts

namespace texts {
// The connection broke after a commit was sent and the server could not be asked whether it was stored.
inline constexpr const char *commitOutcomeUnknown =
    "与数据库服务器的连接在保存的最后一步断开，暂时无法确定刚才的修改是否已经保存。\n"
    "请不要马上重做：等服务器恢复后，刷新（重新打开）窗口查看，确认没有保存后再重做。";
// A row changed or deleted by another user since it was read.
inline constexpr const char *rowChanged = "该记录已被其他用户修改或删除，请刷新后再改。";
} // namespace texts
