#pragma once
// The updater's own texts, shown as they stand.

namespace plakon::update::text {

inline constexpr const char* kManifestCaption = " 提示";
inline constexpr const char* kCaption = "提示";
inline constexpr const char* kDialogCaption = "更新";

inline constexpr const char* kConnectFailed = "服务器连接失败，请检查网络是否正常！";
inline constexpr const char* kManifestTooLarge = "更新列表文件过大，不是有效的更新列表！";
inline constexpr const char* kUpToDate = "当前已是最新版本，无需更新！";
inline constexpr const char* kAskUpdate = "发现新版本，是否关闭当前程序进行升级？";
inline constexpr const char* kCloseFailed = "关闭程序失败，请手动关闭程序后再点击确定！";
inline constexpr const char* kPreparing = "准备更新...";
inline constexpr const char* kUpdatingPrefix = "正在更新:";
inline constexpr const char* kUpdatingSuffix = "...";
inline constexpr const char* kSucceeded = "更新成功！";
inline constexpr const char* kStarting = "正在启动...";
inline constexpr const char* kFailed = "更新失败，请重试！";
inline constexpr const char* kVerifyFailed = "更新文件校验失败，已停止更新！";
inline constexpr const char* kAlreadyUpdating = "另一个更新程序正在运行，请等待它结束后再更新！";
// Around a signed entry that cannot be installed here, whatever the retry.
inline constexpr const char* kEntryRefusedPrefix = "更新列表中的文件“";
inline constexpr const char* kEntryRefusedSuffix = "”不能安装到程序目录中，已停止更新！";
inline constexpr const char* kStoppedSuffix = "，已停止更新！";
// Around the program folder, when the user may not change it: what to do instead.
inline constexpr const char* kFolderPrefix = "程序目录“";
#ifdef _WIN32
inline constexpr const char* kNeedsAdministrator =
    "”不允许当前用户写入，安装更新需要管理员权限，已停止更新。请右键单击程序图标，选择“以管理员身份"
    "运行”，再点击“关于...”中的“在线更新”；或请管理员用新版本的安装程序安装。";
#else
inline constexpr const char* kNeedsAdministrator =
    "”不允许当前用户写入，已停止更新。请以有权写入该目录的用户运行本程序，再点击“关于...”中的“在线"
    "更新”；或通过软件包管理器安装新版本。";
#endif
inline constexpr const char* kFolderReadOnlySuffix =
    "”不能写入，以管理员身份也不能在其中安装更新，已停止更新。请从发行方获取新版本的安装程序进行安"
    "装。";
inline constexpr const char* kNoUpdateKey =
    "此版本没有更新密钥，不能在线更新，请通过软件包管理器或向发行方获取新版本！";

}  // namespace plakon::update::text
