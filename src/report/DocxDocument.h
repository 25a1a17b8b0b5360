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
#include "report/DocxErrors.h"
#include "report/DocxPlaceholders.h"
#include "report/DocxTables.h"

// A WordprocessingML document (.docx) read into memory, changed and written back:
// placeholders "{{key}}" in the body, headers and footers, a table row repeated per row of
// data, merged cells and their vertical alignment. Everything that is not changed, down to
// the whitespace of every text, is written back as it was read. A template (.dotx) is
// written as a document.
namespace plakon::report {

// Values by placeholder key (the text between "{{" and "}}").
using PlaceholderValues = std::map<std::string, std::string, std::less<>>;

// One row of a table of the body: the w:tbl element and the row's index among its w:tr.
struct RowRef {
    pugi::xml_node table;
    size_t row = 0;
};

// Where a placeholder stands: its part, and the table row holding it (null outside tables).
struct PlaceholderUse {
    std::string key;
    std::string part;
    pugi::xml_node table;
    pugi::xml_node row;
};

class DocxDocument {
  public:
    // Errors: the file does not open (the system's sentence, or kInputNotRegular); a sentence
    // about the template, beginning with kTemplateReason: ReadPackage's, kMacros, a main
    // document part or [Content_Types].xml missing (kMissingPart), a text part that is not XML
    // (kNotXml), a main part without a body (kNoBody), kTooLarge, kTooDeep, kBadSpan; kNotDocx
    // for a name or attribute that XML does not allow; kOutOfMemory.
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

    // Every placeholder of the body, headers and footers, in document order.
    std::vector<PlaceholderUse> Placeholders() const;

    // The body's first table row holding a placeholder whose key begins with keyPrefix.
    std::optional<RowRef> FindRow(std::string_view keyPrefix) const;

    // Replaces the row that FindRow(keyPrefix) finds by the rows of `source` (see RowTemplate),
    // each with its placeholders of keyPrefix filled; placeholders of other keys in it are
    // filled by ReplacePlaceholders as anywhere else. The rows are written as text when the
    // document is written, from `source`, which the document keeps. False when there is no
    // such row.
    bool RepeatRow(std::string_view keyPrefix, std::unique_ptr<const RowSource> source);

    // An operation above that runs out of memory leaves the document unusable: ToBytes and
    // Save then fail, and no file is written.

    // The bytes of the .docx as it stands.
    Result<std::vector<unsigned char>> ToBytes() const;
    // Writes the document beside path and renames it into place: path keeps its old content
    // on any failure.
    Status Save(const std::filesystem::path& path) const;

    // The XML of a part ("word/document.xml"), for checks; empty when not parsed.
    std::string PartXml(std::string_view name) const;
    // The styles part beside the main part, as read; empty when there is none.
    std::string StylesXml() const;
    pugi::xml_node Body() const;

  private:
    struct Impl;
    explicit DocxDocument(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace plakon::report
