#pragma once
#include <zip.h>

#include <string>
#include <utility>
#include <vector>

#include "report/DocxDocument.h"

namespace plakon::test {

inline constexpr const char* kWordNs =
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";

// A minimal package: content types, the document part with the given body, more parts.
inline std::vector<unsigned char> MakeDocx(
    const std::string& body, const std::vector<std::pair<std::string, std::string>>& more = {}) {
    std::vector<std::pair<std::string, std::string>> parts = {
        {"[Content_Types].xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
         "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"},
        {"word/document.xml", std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" "
                                          "standalone=\"yes\"?><w:document ") +
                                  kWordNs + "><w:body>" + body + "</w:body></w:document>"},
    };
    parts.insert(parts.end(), more.begin(), more.end());
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    zip_source_keep(target);
    for (auto& [name, text] : parts) {
        zip_file_add(archive, name.c_str(), zip_source_buffer(archive, text.data(), text.size(), 0),
                     0);
    }
    zip_close(archive);
    zip_stat_t st;
    zip_source_stat(target, &st);
    std::vector<unsigned char> bytes(st.size);
    zip_source_open(target);
    zip_source_read(target, bytes.data(), st.size);
    zip_source_close(target);
    zip_source_free(target);
    zip_error_fini(&error);
    return bytes;
}

inline report::DocxDocument Parse(const std::vector<unsigned char>& bytes) {
    auto doc = report::DocxDocument::FromBytes(bytes);
    EXPECT_TRUE(doc.Ok()) << (doc.Ok() ? "" : doc.ErrorMessage());
    return std::move(*doc);
}

// One paragraph of runs, each "<w:r>[<w:rPr>…]<w:t>text</w:t></w:r>".
inline std::string WRun(const std::string& text, const std::string& props = "") {
    return "<w:r>" + (props.empty() ? "" : "<w:rPr>" + props + "</w:rPr>") +
           "<w:t xml:space=\"preserve\">" + text + "</w:t></w:r>";
}
inline std::string Para(const std::string& runs) {
    return "<w:p>" + runs + "</w:p>";
}
inline std::string Cell(const std::string& text, int span = 1) {
    std::string pr = span > 1 ? "<w:tcPr><w:tcW w:w=\"100\" w:type=\"dxa\"/><w:gridSpan w:val=\"" +
                                    std::to_string(span) + "\"/></w:tcPr>"
                              : "<w:tcPr><w:tcW w:w=\"100\" w:type=\"dxa\"/></w:tcPr>";
    return "<w:tc>" + pr + Para(text.empty() ? "" : WRun(text)) + "</w:tc>";
}

}  // namespace plakon::test
