#pragma once
#include <string>

#include "platform/Program.h"
#include "platform/Text.h"

// The main window's own texts and its caption.
namespace plakon::app::texts {

inline constexpr const char* kAskSave = "当前构件发生了变化，是否保存?";
inline constexpr const char* kReadError = "文件读取错误！";
inline constexpr const char* kFormatError = "文件数据格式不对！";
inline constexpr const char* kLoadFailed = "读文件失败！";
inline constexpr const char* kOpenFailed = "打开文件失败！";
inline constexpr const char* kOpenReadFailed = "打开读数据文件失败！";
inline constexpr const char* kOpenWriteFailed = "打开写数据文件失败！";
inline constexpr const char* kWriteFailed = "写数据文件失败！";
inline constexpr const char* kTempReadFailed = "读临时文件失败！";
inline constexpr const char* kBatchQuestion =
    "是否同时修改打勾和选中的构件的值，\n点 '是' 同时修改打勾和选中的构件的值，\n点 '否' "
    "只修改选中构件的值？";
// What the ticked components take when the batch question is answered 是.
inline constexpr const char* kBatchCopies =
    "\n\n点 '是' 时打勾的构件将取：设计值%dmm，允许正偏差%dmm，允许负偏差%dmm（构件名不变）。";
inline constexpr const char* kOverwriteQuestion = "已存在。\r\n要替换它吗？";
inline constexpr const char* kFilter = "数据文件 (*.TKD)|*.TKD||";
// Opening and importing also show the instrument's USB downloads, saved as *.TKY.
inline constexpr const char* kOpenFilter = "数据文件 (*.TKD;*.TKY)|*.TKD;*.TKY||";
inline constexpr const char* kExtension = "TKD";
inline constexpr const char* kStartCaption = kProgramName;

// Refusals and failures the window reports instead of losing data or claiming success.
inline constexpr const char* kSaveFailed = "数据文件保存失败，原文件未改动！";
inline constexpr const char* kRewriteFailed = "数据文件回写失败，原文件未改动！";
inline constexpr const char* kNothingToExport = "请先勾选或选中要导出的构件！";
inline constexpr const char* kNoProgramToOpen = "=>文件已保存，但系统中没有能打开它的程序：%s\r\n";
inline constexpr const char* kTooManyPoints = "每个构件最多1024个测点，不能再增加测点！";
inline constexpr const char* kBadPointValue = "测点值必须是0到32767之间的整数，请重新输入！";
inline constexpr const char* kNameTooLong = "构件名不能超过39个字节（19个汉字），请重新输入！";
// A file that could be read only in part is never written over by what could be read.
inline constexpr const char* kPartialRead =
    "文件已损坏：%s，只读出了前%d个。\n原文件未改动；保存时请另存为新文件。";
inline constexpr const char* kPartialImport =
    "导入的文件已损坏：%s，只导入了前%d个。\n该文件未改动。";
inline constexpr const char* kClaimedCount = "记录了%d个构件";
inline constexpr const char* kInvalidCount = "记录的构件数无效";
inline constexpr const char* kNothingReadable =
    "文件已损坏，其中没有可以读出的构件！\n原文件未改动。";
inline constexpr const char* kDownloadRunning = "正在读取仪表记录，请等读取结束后再关闭程序。";
// While a download runs only its cancel acts: what it brings replaces the open data.
inline constexpr const char* kDownloadBusy =
    "正在读取仪表记录，读取结束前不能进行其他操作；可点“取消读取”停止读取。";

inline constexpr const char* kLogOpened = "=>打开文件成功；共%d个构件。\r\n";
inline constexpr const char* kLogSaved = "=>数据文件保存成功！\r\n";
inline constexpr const char* kLogNotModified = "=>数据文件没有修改，不需要保存！\r\n";
inline constexpr const char* kLogSelectedSaved = "=>数据保存成功。\r\n";
inline constexpr const char* kLogPointAdded = "=>当前成功增加一个测点。\r\n";
inline constexpr const char* kLogPointDeleted = "=>当前成功删除一个测点。\r\n";
inline constexpr const char* kLogImporting = "=>正在导入构件：当前第%d个\r\n";
inline constexpr const char* kLogImported = "=>构件导入成功。\r\n";
// The right password switches point editing: the log says which way.
inline constexpr const char* kLogPasswordUnlocked = "=>操作口令正确，测点编辑已解锁。\r\n";
inline constexpr const char* kLogPasswordLocked = "=>操作口令正确，测点编辑已重新锁定。\r\n";
inline constexpr const char* kLogGridLocked =
    "=>测点编辑已锁定：请在“系统设置”中输入操作口令解锁后再修改测点。\r\n";
inline constexpr const char* kLogPasswordWrong = "=>操作口令不正确，请重新输入！\r\n";

}  // namespace plakon::app::texts

namespace plakon::app {

// The caption of the window with a data file open.
inline std::string CaptionFor(const std::string& path) {
    return std::string("TM-60系列") + kProgramName + kProgramVersion + " - " + path;
}

}  // namespace plakon::app
