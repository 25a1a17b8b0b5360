// The report's template engine over any document XML: a hostile template must be refused or
// filled, never crash, hang or exhaust memory, and every report written must be XML a strict
// reader takes. The input is the values (one a line) up to the first NUL, then the XML of the
// document part; the values fill a repeated row, its merges and the document-wide placeholders
// as the report command does.
#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "report/DocxDocument.h"
#include "report/DocxLayout.h"

using namespace plakon;

namespace {

std::vector<unsigned char> Zip(const std::vector<std::pair<std::string, std::string>>& parts) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    FUZZ_CHECK(archive != nullptr);
    zip_source_keep(target);
    for (const auto& [name, text] : parts) {
        zip_source_t* s = zip_source_buffer(archive, text.data(), text.size(), 0);
        FUZZ_CHECK(zip_file_add(archive, name.c_str(), s, 0) >= 0);
    }
    FUZZ_CHECK(zip_close(archive) == 0);
    zip_stat_t st;
    zip_stat_init(&st);
    FUZZ_CHECK(zip_source_stat(target, &st) == 0 && zip_source_open(target) == 0);
    std::vector<unsigned char> bytes(st.size);
    FUZZ_CHECK(zip_source_read(target, bytes.data(), st.size) == zip_int64_t(st.size));
    zip_source_close(target);
    zip_source_free(target);
    zip_error_fini(&error);
    return bytes;
}

bool Allowed(unsigned long c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// XML a strict reader takes: well-formed (as far as pugixml sees), UTF-8, and no character
// XML forbids, raw or as a reference.
void CheckStrictXml(const std::string& xml) {
    pugi::xml_document doc;
    FUZZ_CHECK(doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8));
    FUZZ_CHECK(fuzz::IsValidUtf8(xml));
    for (size_t i = 0; i < xml.size(); ++i) {
        const auto c = static_cast<unsigned char>(xml[i]);
        FUZZ_CHECK(c >= 0x20 || c == 0x9 || c == 0xA || c == 0xD);
        if (c == 0xEF && i + 2 < xml.size()) {
            // U+FFFE and U+FFFF
            FUZZ_CHECK(!(static_cast<unsigned char>(xml[i + 1]) == 0xBF &&
                         static_cast<unsigned char>(xml[i + 2]) >= 0xBE));
        }
        if (xml.compare(i, 2, "&#") == 0) {
            const bool hex = i + 2 < xml.size() && xml[i + 2] == 'x';
            const unsigned long ref =
                std::strtoul(xml.c_str() + i + (hex ? 3 : 2), nullptr, hex ? 16 : 10);
            FUZZ_CHECK(Allowed(ref));
        }
    }
}

void CheckWritten(const std::vector<unsigned char>& bytes) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    zip_error_fini(&error);
    FUZZ_CHECK(archive != nullptr);
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t st;
        FUZZ_CHECK(zip_stat_index(archive, zip_uint64_t(i), 0, &st) == 0);
        std::string data(st.size, '\0');
        zip_file_t* f = zip_fopen_index(archive, zip_uint64_t(i), 0);
        FUZZ_CHECK(f != nullptr);
        FUZZ_CHECK(zip_fread(f, data.data(), st.size) == zip_int64_t(st.size));
        zip_fclose(f);
        // The styles are only read, and written back as the template has them.
        if (std::string_view(st.name).ends_with(".xml") &&
            std::string_view(st.name) != "word/styles.xml") {
            CheckStrictXml(data);
        }
    }
    zip_discard(archive);
}

// Rows of data from the input's values: group g has g % 3 + 1 rows.
class ValueRows : public report::RowSource {
  public:
    explicit ValueRows(std::vector<std::string> values) : values_(std::move(values)) {}
    size_t GroupCount() const override { return values_.size(); }
    size_t RowCount(size_t group) const override { return group % 3 + 1; }
    std::string Value(size_t group, size_t row, std::string_view key) const override {
        const size_t shift = key == "name" ? 0 : key == "design" ? 1 : 2;
        return values_[(group + row + shift) % values_.size()];
    }
    bool MergesOverGroup(std::string_view key) const override {
        return key == "name" || key == "design";
    }

  private:
    std::vector<std::string> values_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t nul = input.find('\0');
    const std::string_view valuesText = nul == std::string_view::npos ? "" : input.substr(0, nul);
    const std::string xml(nul == std::string_view::npos ? input : input.substr(nul + 1));
    std::vector<std::string> values;
    for (size_t at = 0; at <= valuesText.size() && values.size() < 64;) {
        const size_t end = std::min(valuesText.find('\n', at), valuesText.size());
        values.emplace_back(valuesText.substr(at, end - at));
        at = end + 1;
    }
    auto value = [&](size_t i) {
        return values.empty() ? std::string() : values[i % values.size()];
    };

    const std::string types =
        "<?xml version=\"1.0\"?><Types "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>";
    auto doc = report::DocxDocument::FromBytes(Zip({{"[Content_Types].xml", types},
                                                    {"word/document.xml", xml},
                                                    {"word/header1.xml", xml},
                                                    {"word/styles.xml", xml}}));
    if (!doc) {
        return 0;
    }
    // How many rows its pages take, estimated from the document's geometry and styles.
    if (auto row = doc->FindRow("row.")) {
        const report::TablePages pages = report::EstimateTablePages(*doc, *row);
        FUZZ_CHECK(pages.pageRows >= 1 && pages.firstPageRows >= 0);
    }
    // Components of one to three rows, their names and design values merged over their rows.
    doc->RepeatRow("row.", std::make_unique<ValueRows>(values));
    if (auto conclusion = doc->FindRow("conclusion")) {
        pugi::xml_node row = report::TableRows(conclusion->table)[conclusion->row];
        const int columns = report::RowGridColumns(row);
        FUZZ_CHECK(columns >= 0);
        report::MergeHorizontally(row, 0, columns);
    }
    doc->ReplacePlaceholders({{"conclusion", value(0) + "\n" + value(1)},
                              {"report_date", value(1)},
                              {"project_paragraph", value(2) + "\r\n\t" + value(3)}});
    const auto bytes = doc->ToBytes();
    FUZZ_CHECK(bytes.Ok());
    CheckWritten(*bytes);
    return 0;
}
