#pragma once
#include <string>

#include "platform/Result.h"
#include "report/DocxDocument.h"

// What a report template must hold so that no measurement and no result is lost without a
// word: checked before anything is filled in.
namespace plakon::report {

// Each problem has its own sentence; "%s" stands for the placeholder concerned.
inline constexpr const char* kUnknownPlaceholder = "报告模版中有未知的占位符{{%s}}，无法使用。";
inline constexpr const char* kNoComponentRow =
    "报告模版中没有构件表的标记行（含{{row.…}}占位符的表格行），无法使用。";
inline constexpr const char* kRowKeyInSecondTable =
    "报告模版中另一个表格也有构件表的占位符{{%s}}，无法使用。";
inline constexpr const char* kRowKeyOutsideRow =
    "报告模版中构件表的占位符{{%s}}不在构件表的标记行中，无法使用。";
inline constexpr const char* kMissingPoint =
    "报告模版的构件表缺少{{%s}}，一行的测点无法全部写入，无法使用。";
inline constexpr const char* kNoConclusion =
    "报告模版中没有检测结论{{conclusion}}，也没有逐项给出检测结果，无法使用。";

// Null when the template can make a report; otherwise why not, in one sentence. The keys
// known are those of `documentValues` and kRowPrefix + each of RowKeys(); the component row
// is the first table row holding a row key, and must hold every point key of RowKeys(). A
// template without {{conclusion}} must hold every result it states instead.
Status CheckTemplate(const DocxDocument& document, const PlaceholderValues& documentValues);

}  // namespace plakon::report
