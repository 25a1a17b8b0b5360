#pragma once

// Why a template or a document fails, each told apart from the others.
namespace plakon::report {

inline constexpr const char* kNotDocx = "不是有效的Word文档。";
inline constexpr const char* kCannotCreate = "无法创建文档。";
// What makes a template unusable, each told apart from a file that is no document at all.
inline constexpr const char* kBadSpan = "报告模版中表格的合并列数无效，无法使用。";
inline constexpr const char* kTooLarge = "报告模版过大，无法使用。";
inline constexpr const char* kTooDeep = "报告模版结构过深，无法使用。";
inline constexpr const char* kOutOfMemory = "内存不足，无法创建文档。";

}  // namespace plakon::report
