#include "export/XlsxReader.h"

#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <pugixml.hpp>

#include "platform/Utf8.h"

namespace plakon::test {
namespace {

std::optional<std::string> ReadPart(zip_t* z, const std::string& name) {
    zip_stat_t st;
    if (zip_stat(z, name.c_str(), 0, &st) != 0) {
        return std::nullopt;
    }
    zip_file_t* f = zip_fopen(z, name.c_str(), 0);
    if (!f) {
        return std::nullopt;
    }
    std::string data(size_t(st.size), '\0');
    const zip_int64_t n = zip_fread(f, data.data(), st.size);
    zip_fclose(f);
    if (n != zip_int64_t(st.size)) {
        return std::nullopt;
    }
    return data;
}

// Undoes the _xHHHH_ escapes that carry control characters in the XML.
std::string Unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '_' && i + 6 < s.size() && s[i + 1] == 'x' && s[i + 6] == '_') {
            char* end = nullptr;
            const std::string hex = s.substr(i + 2, 4);
            const long code = std::strtol(hex.c_str(), &end, 16);
            if (end == hex.c_str() + 4) {
                if (code < 0x80) {
                    out += char(code);
                } else {
                    out += "?";  // not used by these tests
                }
                i += 6;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

struct Style {
    bool bold = false;
    bool red = false;
    bool centred = false;
    std::string numberFormat = "General";
};

std::vector<Style> ReadStyles(const std::string& xml) {
    pugi::xml_document doc;
    doc.load_string(xml.c_str());
    const pugi::xml_node sheet = doc.child("styleSheet");
    std::map<int, std::string> formats = {{0, "General"}, {9, "0%"}, {10, "0.00%"}};
    for (auto f : sheet.child("numFmts").children("numFmt")) {
        formats[f.attribute("numFmtId").as_int()] = f.attribute("formatCode").value();
    }
    std::vector<std::pair<bool, bool>> fonts;
    for (auto f : sheet.child("fonts").children("font")) {
        const std::string color = f.child("color").attribute("rgb").value();
        fonts.emplace_back(bool(f.child("b")), color == "FFFF0000");
    }
    std::vector<Style> styles;
    for (auto xf : sheet.child("cellXfs").children("xf")) {
        Style s;
        const size_t font = xf.attribute("fontId").as_uint();
        if (font < fonts.size()) {
            s.bold = fonts[font].first;
            s.red = fonts[font].second;
        }
        s.centred = std::string(xf.child("alignment").attribute("horizontal").value()) == "center";
        const int id = xf.attribute("numFmtId").as_int();
        s.numberFormat = formats.count(id) ? formats[id] : "#" + std::to_string(id);
        styles.push_back(s);
    }
    return styles;
}

// "C12" as 0-based (row 11, column 2).
std::pair<size_t, size_t> Position(const std::string& ref) {
    size_t column = 0, i = 0;
    while (i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z') {
        column = column * 26 + size_t(ref[i] - 'A' + 1);
        ++i;
    }
    return {size_t(std::atol(ref.c_str() + i)) - 1, column - 1};
}

std::string Text(pugi::xml_node container) {
    std::string text;
    for (auto t : container.select_nodes(".//t")) {
        text += t.node().text().get();
    }
    return Unescape(text);
}

}  // namespace

const ReadCell& ReadSheet::At(size_t row, size_t column) const {
    static const ReadCell missing;
    if (row >= rows.size() || column >= rows[row].size()) {
        return missing;
    }
    return rows[row][column];
}

ReadSheet TableOf(const ReadSheet& sheet) {
    ReadSheet table = sheet;
    const size_t above = size_t(std::max(sheet.frozenRows - 1, 0));
    table.rows.erase(table.rows.begin(),
                     table.rows.begin() + ptrdiff_t(std::min(above, table.rows.size())));
    table.frozenRows = sheet.frozenRows - int(above);
    table.firstRowFrozen = table.frozenRows == 1;
    return table;
}

std::optional<std::vector<ReadSheet>> ReadWorkbook(const std::filesystem::path& file) {
    int error = 0;
    zip_t* z = zip_open(PathToUtf8(file).c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!z) {
        return std::nullopt;
    }
    struct Closer {
        zip_t* z;
        ~Closer() { zip_discard(z); }
    } closer{z};
    auto workbook = ReadPart(z, "xl/workbook.xml");
    auto rels = ReadPart(z, "xl/_rels/workbook.xml.rels");
    auto stylesXml = ReadPart(z, "xl/styles.xml");
    if (!workbook || !rels || !stylesXml) {
        return std::nullopt;
    }
    const std::vector<Style> styles = ReadStyles(*stylesXml);
    std::vector<std::string> shared;
    if (auto sst = ReadPart(z, "xl/sharedStrings.xml")) {
        pugi::xml_document doc;
        doc.load_string(sst->c_str());
        for (auto si : doc.child("sst").children("si")) {
            shared.push_back(Text(si));
        }
    }
    pugi::xml_document relsDoc, bookDoc;
    relsDoc.load_string(rels->c_str());
    bookDoc.load_string(workbook->c_str());
    std::map<std::string, std::string> targets;
    for (auto r : relsDoc.child("Relationships").children("Relationship")) {
        targets[r.attribute("Id").value()] = r.attribute("Target").value();
    }
    std::vector<ReadSheet> sheets;
    for (auto s : bookDoc.child("workbook").child("sheets").children("sheet")) {
        ReadSheet sheet;
        sheet.name = s.attribute("name").value();
        auto xml = ReadPart(z, "xl/" + targets[s.attribute("r:id").value()]);
        if (!xml) {
            return std::nullopt;
        }
        pugi::xml_document doc;
        if (!doc.load_string(xml->c_str())) {
            return std::nullopt;
        }
        const pugi::xml_node ws = doc.child("worksheet");
        const pugi::xml_node pane = ws.child("sheetViews").child("sheetView").child("pane");
        const bool frozen = std::string(pane.attribute("state").value()) == "frozen" &&
                            pane.attribute("xSplit").as_int() == 0;
        sheet.frozenRows = frozen ? pane.attribute("ySplit").as_int() : 0;
        sheet.firstRowFrozen = sheet.frozenRows == 1;
        for (auto col : ws.child("cols").children("col")) {
            for (size_t c = col.attribute("min").as_uint(); c <= col.attribute("max").as_uint();
                 ++c) {
                if (sheet.widths.size() < c) {
                    sheet.widths.resize(c);
                }
                sheet.widths[c - 1] = col.attribute("width").as_double();
            }
        }
        for (auto row : ws.child("sheetData").children("row")) {
            for (auto c : row.children("c")) {
                const auto [r, k] = Position(c.attribute("r").value());
                if (sheet.rows.size() <= r) {
                    sheet.rows.resize(r + 1);
                }
                if (sheet.rows[r].size() <= k) {
                    sheet.rows[r].resize(k + 1);
                }
                ReadCell& cell = sheet.rows[r][k];
                const std::string type = c.attribute("t").value();
                if (type == "inlineStr") {
                    cell.kind = ReadCell::Kind::Text;
                    cell.text = Text(c.child("is"));
                } else if (type == "s") {
                    cell.kind = ReadCell::Kind::Text;
                    cell.text = shared.at(c.child("v").text().as_uint());
                } else if (type == "str") {
                    cell.kind = ReadCell::Kind::Text;
                    cell.text = Unescape(c.child("v").text().get());
                } else if (c.child("v")) {
                    cell.kind = ReadCell::Kind::Number;
                    cell.number = c.child("v").text().as_double();
                }
                const size_t style = c.attribute("s").as_uint();
                if (style < styles.size()) {
                    cell.bold = styles[style].bold;
                    cell.red = styles[style].red;
                    cell.centred = styles[style].centred;
                    cell.numberFormat = styles[style].numberFormat;
                }
            }
        }
        sheets.push_back(std::move(sheet));
    }
    return sheets;
}

}  // namespace plakon::test
