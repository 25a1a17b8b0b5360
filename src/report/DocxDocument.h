#pragma once
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <pugixml.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Result.h"

// A WordprocessingML document (.docx) read whole into memory, changed and written back:
// placeholders "{{key}}" in the body, headers and footers, a table row repeated per row of
// data, merged cells and their vertical alignment. Everything that is not changed, down to
// the whitespace of every text, is written back as it was read.
namespace plakon::report {

// What makes a template unusable, each told apart from a file that is no document at all.
inline constexpr const char* kBadSpan = "报告模版中表格的合并列数无效，无法使用。";
inline constexpr const char* kTooLarge = "报告模版过大，无法使用。";
inline constexpr const char* kTooDeep = "报告模版结构过深，无法使用。";
inline constexpr const char* kOutOfMemory = "内存不足，无法创建文档。";

// Values by placeholder key (the text between "{{" and "}}").
using PlaceholderValues = std::map<std::string, std::string, std::less<>>;

enum class VerticalAlignment { Top, Center, Bottom };

// One row of a table of the body: the w:tbl element and the row's index among its w:tr.
struct RowRef {
    pugi::xml_node table;
    size_t row = 0;
};

// The rows RepeatRow made: table, first row and count, and for every placeholder of the
// template row the grid column (0-based) of the cell that held it.
struct RepeatedRows {
    pugi::xml_node table;
    size_t first = 0;
    size_t count = 0;
    std::map<std::string, int, std::less<>> columns;
};

class DocxDocument {
  public:
    // Errors: the file does not open, is not a zip archive, or lacks a readable
    // word/document.xml or [Content_Types].xml.
    static Result<DocxDocument> Open(const std::filesystem::path& path);
    static Result<DocxDocument> FromBytes(std::span<const unsigned char> bytes);

    DocxDocument(DocxDocument&&) noexcept;
    DocxDocument& operator=(DocxDocument&&) noexcept;
    ~DocxDocument();

    // Replaces each placeholder whose key has a value, in the body, headers and footers, even
    // when a word processor split it over several runs of its paragraph. The value takes the
    // formatting of the run the placeholder begins in; "\n" (or "\r\n") ends the paragraph,
    // the rest going on in a new one of the same formatting, and "\t" becomes a tab. Placeholders
    // without a value stay as they are.
    void ReplacePlaceholders(const PlaceholderValues& values);

    // The body's first table row holding a placeholder whose key begins with keyPrefix.
    std::optional<RowRef> FindRow(std::string_view keyPrefix) const;

    // Replaces the row that FindRow(keyPrefix) finds by one copy of it per entry of rows,
    // each with its placeholders filled from that entry (keys without a value there become
    // empty). nullopt when there is no such row.
    std::optional<RepeatedRows> RepeatRow(std::string_view keyPrefix,
                                          const std::vector<PlaceholderValues>& rows);

    // An operation above that runs out of memory leaves the document unusable: ToBytes and
    // Save then fail, and no file is written.

    // The bytes of the .docx as it stands.
    Result<std::vector<unsigned char>> ToBytes() const;
    // Writes the document beside path and renames it into place: path keeps its old content
    // on any failure.
    Status Save(const std::filesystem::path& path) const;

    // The XML of a part ("word/document.xml"), for checks; empty when not parsed.
    std::string PartXml(std::string_view name) const;
    pugi::xml_node Body() const;

  private:
    // The operations above without their handling of std::bad_alloc.
    static Result<DocxDocument> Unpack(std::span<const unsigned char> bytes);
    void ReplaceAll(const PlaceholderValues& values);
    std::optional<RepeatedRows> Repeat(std::string_view keyPrefix,
                                       const std::vector<PlaceholderValues>& rows);
    Result<std::vector<unsigned char>> Pack() const;

    struct Impl;
    explicit DocxDocument(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Table shaping. Columns count grid columns, so a cell spanning two columns covers both.

// The cell of a row that covers grid column `column`; null when the row is shorter.
pugi::xml_node CellAt(pugi::xml_node row, int column);
// The table's rows (w:tr) in order.
std::vector<pugi::xml_node> TableRows(pugi::xml_node table);
// Merges the cells of grid column `column` in rows first .. first+count-1 into one
// (w:vMerge); text of the lower cells moves into the top one.
bool MergeVertically(pugi::xml_node table, size_t first, size_t count, int column);
// The same over rows already at hand (a long table is walked once, not once per merge).
bool MergeVertically(std::span<const pugi::xml_node> rows, int column);
// Merges the cells of a row covering grid columns first .. first+count-1 into one
// (w:gridSpan); their text moves into the first, their widths add up.
bool MergeHorizontally(pugi::xml_node row, int first, int count);
// The number of grid columns the row's cells cover.
int RowGridColumns(pugi::xml_node row);
void SetVerticalAlignment(pugi::xml_node cell, VerticalAlignment alignment);
// The plain text of a node: its w:t texts, w:tab as "\t", w:br as "\n", paragraphs apart
// by "\n".
std::string PlainText(pugi::xml_node node);

}  // namespace plakon::report
