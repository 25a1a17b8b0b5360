#pragma once
#include <string>
#include <string_view>

#include "platform/Result.h"

// Why a template or a document fails, each told apart from the others.
namespace plakon::report {

inline constexpr const char* kNotDocx = "不是有效的Word文档。";
inline constexpr const char* kCannotCreate = "无法创建文档。";
// What makes a template unusable, each told apart from a file that is no document at all.
// Every such sentence begins with kTemplateReason; "%s" stands for the part concerned.
inline constexpr const char* kTemplateReason = "报告模版";
inline constexpr const char* kBadSpan = "报告模版中表格的合并列数无效，无法使用。";
inline constexpr const char* kTooLarge = "报告模版过大，无法使用。";
inline constexpr const char* kTooDeep = "报告模版结构过深，无法使用。";
inline constexpr const char* kEmptyTemplate = "报告模版是一个空文件，无法使用。";
inline constexpr const char* kNotZip = "报告模版不是Word文档（*.docx）的zip压缩包，无法使用。";
inline constexpr const char* kDamagedZip = "报告模版的压缩数据已损坏，无法使用。";
inline constexpr const char* kDuplicatePart = "报告模版中有两个同名的部件%s，无法使用。";
inline constexpr const char* kBadPartName = "报告模版中有不合规的部件名%s，无法使用。";
inline constexpr const char* kDoctype = "报告模版的部件%s含有文档类型声明（DOCTYPE），无法使用。";
inline constexpr const char* kMissingPart = "报告模版缺少部件%s，无法使用。";
inline constexpr const char* kNotXml = "报告模版的部件%s不是有效的XML，无法使用。";
inline constexpr const char* kNoBody = "报告模版的部件%s中没有文档正文，无法使用。";
inline constexpr const char* kMacros =
    "报告模版是启用宏的Word文档，报告中不能带有宏，无法使用。请把模版另存为不启用宏的Word文档"
    "（*.docx）。";
inline constexpr const char* kOutOfMemory = "内存不足，无法创建文档。";

// The sentence with "%s" replaced by `name`.
inline Error TemplateProblem(const char* sentence, std::string_view name = {}) {
    std::string text = sentence;
    if (const size_t at = text.find("%s"); at != std::string::npos) {
        text.replace(at, 2, name);
    }
    return Error{text};
}

}  // namespace plakon::report
