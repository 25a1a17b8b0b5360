#pragma once
#include <gtest/gtest.h>
#include <zip.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "report/DocxDocument.h"

namespace plakon::test {

inline constexpr const char* kWordNs =
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";

// A zip package of the parts, in order.
inline std::vector<unsigned char> MakePackage(
    const std::vector<std::pair<std::string, std::string>>& parts) {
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

// The parts of a package by name.
inline std::map<std::string, std::string> Unzip(const std::vector<unsigned char>& bytes) {
    std::map<std::string, std::string> parts;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    zip_error_fini(&error);
    if (!archive) {
        ADD_FAILURE() << "not a zip archive";
        zip_source_free(source);
        return parts;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(archive, zip_uint64_t(i), 0, &st);
        std::string data(st.size, '\0');
        zip_file_t* f = zip_fopen_index(archive, zip_uint64_t(i), 0);
        EXPECT_EQ(zip_fread(f, data.data(), st.size), zip_int64_t(st.size));
        zip_fclose(f);
        parts[st.name] = data;
    }
    zip_discard(archive);
    return parts;
}

inline std::string WordPart(const std::string& root, const std::string& content) {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><") + root +
           " " + kWordNs + ">" + content + "</" + root + ">";
}

// A minimal package: content types, the document part with the given body, more parts.
inline std::vector<unsigned char> MakeDocx(
    const std::string& body, const std::vector<std::pair<std::string, std::string>>& more = {}) {
    std::vector<std::pair<std::string, std::string>> parts = {
        {"[Content_Types].xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
         "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"},
        {"word/document.xml", WordPart("w:document", "<w:body>" + body + "</w:body>")},
    };
    parts.insert(parts.end(), more.begin(), more.end());
    return MakePackage(parts);
}

// Rows of data in groups, each row its values by key (after the prefix).
class TestRows : public report::RowSource {
  public:
    using Row = std::map<std::string, std::string, std::less<>>;
    TestRows(std::vector<std::vector<Row>> groups, std::set<std::string, std::less<>> merged = {})
        : groups_(std::move(groups)), merged_(std::move(merged)) {}
    size_t GroupCount() const override { return groups_.size(); }
    size_t RowCount(size_t group) const override { return groups_[group].size(); }
    std::string Value(size_t group, size_t row, std::string_view key) const override {
        auto it = groups_[group][row].find(key);
        return it == groups_[group][row].end() ? "" : it->second;
    }
    bool MergesOverGroup(std::string_view key) const override { return merged_.contains(key); }

  private:
    std::vector<std::vector<Row>> groups_;
    std::set<std::string, std::less<>> merged_;
};

inline std::unique_ptr<report::RowSource> Rows(std::vector<std::vector<TestRows::Row>> groups,
                                               std::set<std::string, std::less<>> merged = {}) {
    return std::make_unique<TestRows>(std::move(groups), std::move(merged));
}

inline report::DocxDocument Parse(const std::vector<unsigned char>& bytes) {
    auto doc = report::DocxDocument::FromBytes(bytes);
    EXPECT_TRUE(doc.Ok()) << (doc.Ok() ? "" : doc.ErrorMessage());
    return std::move(*doc);
}

// The document as it is written, read again.
inline report::DocxDocument Written(const report::DocxDocument& doc) {
    auto bytes = doc.ToBytes();
    EXPECT_TRUE(bytes.Ok()) << (bytes.Ok() ? "" : bytes.ErrorMessage());
    return Parse(bytes.Ok() ? *bytes : std::vector<unsigned char>());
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
