#include "report/DocxDocument.h"

#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>
#include <string_view>

#include "platform/BinaryFile.h"

namespace plakon::report {
namespace {

constexpr const char* kNotDocx = "不是有效的Word文档。";
constexpr const char* kCannotCreate = "无法创建文档。";
// A template is a few hundred kilobytes. Templates come from outside: a small zip can inflate
// to gigabytes, so the file and all its parts together stay within this.
constexpr uint64_t kMaxTemplateBytes = uint64_t(64) << 20;
// The parts filled in are held as XML trees, several times their size.
constexpr uint64_t kMaxXmlBytes = uint64_t(8) << 20;
// A .docx has tens of parts, a few hundred with many pictures.
constexpr zip_int64_t kMaxEntries = 10000;
// Elements nested deeper are refused: the tree is walked recursively in places (and freed so
// by pugixml), and a word processor nests a few dozen levels at most.
constexpr int kMaxDepth = 256;
// Far beyond what a word processor makes (Word stops at 63 columns), and far from overflowing
// an int when the spans of a row are added up.
constexpr int kMaxGridColumns = 1000;
constexpr const char* kDocumentPart = "word/document.xml";
constexpr unsigned kParseFlags =
    pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_declaration;
// Control characters never reach the output (they are made U+FFFD before); should one slip
// through, it is left out rather than written as a reference no reader accepts.
constexpr unsigned kSaveFlags = pugi::format_raw | pugi::format_skip_control_chars;

struct ZipDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipDiscard>;
struct ZipSourceFree {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};
using ZipSource = std::unique_ptr<zip_source_t, ZipSourceFree>;

struct Entry {
    std::string name;
    std::string bytes;
    std::unique_ptr<pugi::xml_document> xml;  // the parts that hold placeholders
};

bool IsTextPart(const std::string& name) {
    if (name == kDocumentPart) {
        return true;
    }
    auto part = [&](const char* prefix) {
        const size_t n = std::strlen(prefix);
        return name.size() > n + 4 && name.compare(0, n, prefix) == 0 &&
               name.find('/', n) == std::string::npos &&
               name.compare(name.size() - 4, 4, ".xml") == 0;
    };
    return part("word/header") || part("word/footer");
}

// The length of the UTF-8 sequence at text[i] and its character; 0 when the bytes there are
// no UTF-8 (cut, overlong, a surrogate, beyond U+10FFFF).
size_t DecodeUtf8(std::string_view text, size_t i, char32_t& code) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t length = 0;
    char32_t smallest = 0;
    if (lead < 0x80) {
        code = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, code = lead & 0x1F, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, code = lead & 0x0F, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, code = lead & 0x07, smallest = 0x10000;
    } else {
        return 0;
    }
    if (i + length > text.size()) {
        return 0;
    }
    for (size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        code = (code << 6) | (next & 0x3F);
    }
    if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return 0;
    }
    return length;
}

// The characters an XML 1.0 document may hold; a reader refuses a file with any other, even
// written as a character reference.
bool IsXmlChar(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The text with each character XML cannot hold, and each byte that is no UTF-8, shown as
// U+FFFD: a value keeps its place and length in the report, and the reader sees where
// something could not be written.
std::string XmlSafe(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        char32_t code = 0;
        const size_t n = DecodeUtf8(text, i, code);
        if (n == 0 || !IsXmlChar(code)) {
            out += kReplacement;
            i += n == 0 ? 1 : n;
        } else {
            out.append(text, i, n);
            i += n;
        }
    }
    return out;
}

bool IsXmlSafe(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        char32_t code = 0;
        const size_t n = DecodeUtf8(text, i, code);
        if (n == 0 || !IsXmlChar(code)) {
            return false;
        }
        i += n;
    }
    return true;
}

// The node after n in document order, not beyond `root`; walks without recursion. `depth`
// follows the level of the node returned.
pugi::xml_node NextInTree(pugi::xml_node n, pugi::xml_node root, int* depth = nullptr) {
    if (pugi::xml_node c = n.first_child()) {
        if (depth) {
            ++*depth;
        }
        return c;
    }
    while (n && n != root) {
        if (pugi::xml_node s = n.next_sibling()) {
            return s;
        }
        n = n.parent();
        if (depth) {
            --*depth;
        }
    }
    return {};
}

// pugixml answers a failed allocation with an empty node or false; the engine turns that into
// std::bad_alloc, which the document's operations turn into an error.
template <typename T>
T Made(T made) {
    if (!made) {
        throw std::bad_alloc();
    }
    return made;
}

bool Named(pugi::xml_node n, const char* name) {
    return std::strcmp(n.name(), name) == 0;
}

// The w:t nodes of paragraph p, in order, without those of paragraphs nested in it (text
// boxes), which are paragraphs of their own.
void CollectTexts(pugi::xml_node node, std::vector<pugi::xml_node>& out) {
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) {
            continue;
        }
        if (Named(c, "w:t")) {
            out.push_back(c);
        } else if (!Named(c, "w:p")) {
            CollectTexts(c, out);
        }
    }
}

void CollectParagraphs(pugi::xml_node node, std::vector<pugi::xml_node>& out) {
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) {
            continue;
        }
        if (Named(c, "w:p")) {
            out.push_back(c);
        }
        CollectParagraphs(c, out);
    }
}

bool IsKeyChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == '-';
}

struct Placeholder {
    size_t begin = 0;  // at "{{"
    size_t end = 0;    // after "}}"
    std::string_view key;
};

std::vector<Placeholder> FindPlaceholders(std::string_view text) {
    std::vector<Placeholder> found;
    size_t at = 0;
    while ((at = text.find("{{", at)) != std::string_view::npos) {
        size_t k = at + 2;
        while (k < text.size() && IsKeyChar(text[k])) {
            ++k;
        }
        if (k > at + 2 && text.substr(k, 2) == "}}") {
            found.push_back({at, k + 2, text.substr(at + 2, k - at - 2)});
            at = k + 2;
        } else {
            at += 2;
        }
    }
    return found;
}

// A w:t that holds a value filled in. A value is text: it is never searched for placeholders
// again, by a later replacement or by FindRow, whatever it holds. The mark is an attribute
// whose name no parsed part can have (MakeXmlSafe refuses such names); it is never written
// out (Serialise).
constexpr const char* kFilled =
    "plakon\x01"
    "filled";

bool IsFilled(pugi::xml_node t) {
    return bool(t.attribute(kFilled));
}

void SetText(pugi::xml_node t, std::string_view text) {
    Made(t.text().set(XmlSafe(text).c_str()));
    if (!t.attribute("xml:space")) {
        Made(Made(t.append_attribute("xml:space")).set_value("preserve"));
    }
}

// The text of a paragraph's w:t nodes as placeholders are looked for in it: a filled value
// counts as one character that no placeholder can hold, so that none reaches into it or
// across it. `starts` gets the offset of each node's text.
std::string SearchText(const std::vector<pugi::xml_node>& texts, std::vector<size_t>* starts) {
    std::string all;
    for (pugi::xml_node t : texts) {
        if (starts) {
            starts->push_back(all.size());
        }
        if (IsFilled(t)) {
            all += '\0';
        } else {
            all += t.text().get();
        }
    }
    return all;
}

// Puts a value before t in its run: its text in marked w:t, "\n" (or "\r\n", "\r") as w:br,
// which are added to `breaks`, "\t" as w:tab.
void InsertValue(pugi::xml_node t, std::string_view value, std::vector<pugi::xml_node>& breaks) {
    pugi::xml_node run = t.parent();
    size_t from = 0;
    auto flush = [&](size_t to) {
        if (to > from) {
            pugi::xml_node piece = Made(run.insert_child_before("w:t", t));
            SetText(piece, value.substr(from, to - from));
            Made(piece.append_attribute(kFilled));
        }
    };
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '\r' || c == '\n') {
            flush(i);
            if (c == '\r' && i + 1 < value.size() && value[i + 1] == '\n') {
                ++i;
            }
            breaks.push_back(Made(run.insert_child_before("w:br", t)));
            from = i + 1;
        } else if (c == '\t') {
            flush(i);
            Made(run.insert_child_before("w:tab", t));
            from = i + 1;
        }
    }
    flush(value.size());
}

// The properties of a paragraph or run, which come before its content: a run of a long value
// has many children, and looking through them all at every break would take quadratic time.
pugi::xml_node Properties(pugi::xml_node node, const char* name) {
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_element) {
            return Named(c, name) ? c : pugi::xml_node();
        }
    }
    return {};
}

// A line break of a value ends its paragraph: the rest goes on in a new paragraph of the same
// paragraph and run formatting, as a line typed in a word processor does. (A line ending in a
// break inside a justified paragraph would be stretched across the page.) A break in a run
// that is not a direct child of its paragraph (a hyperlink's) stays a break.
// Splitting at the last break first moves every node once: what follows an earlier break
// then ends at the later one.
void SplitAtBreak(pugi::xml_node br) {
    pugi::xml_node run = br.parent();
    pugi::xml_node p = run.parent();
    if (!Named(p, "w:p")) {
        return;
    }
    pugi::xml_node next = Made(p.parent().insert_child_after("w:p", p));
    if (pugi::xml_node pPr = Properties(p, "w:pPr")) {
        Made(next.append_copy(pPr));
    }
    pugi::xml_node rest = Made(next.append_child("w:r"));
    if (pugi::xml_node rPr = Properties(run, "w:rPr")) {
        Made(rest.append_copy(rPr));
    }
    while (pugi::xml_node after = br.next_sibling()) {
        rest.append_move(after);
    }
    run.remove_child(br);
    while (pugi::xml_node after = run.next_sibling()) {
        next.append_move(after);
    }
}

// Replaces the known placeholders of one paragraph. `lookup` gives the value of a key or
// null for a key that stays as it is. The new text of each w:t touched is built in one pass:
// its template text unchanged, each value in w:t of its own.
template <typename Lookup>
void ReplaceInParagraph(pugi::xml_node p, const Lookup& lookup) {
    std::vector<pugi::xml_node> texts;
    CollectTexts(p, texts);
    if (texts.empty()) {
        return;
    }
    std::vector<size_t> starts;
    const std::string all = SearchText(texts, &starts);
    if (all.find("{{") == std::string::npos) {
        return;
    }
    starts.push_back(all.size());
    struct Piece {
        std::string_view text;
        bool value = false;
    };
    std::vector<std::vector<Piece>> pieces(texts.size());
    std::vector<bool> changed(texts.size(), false);
    size_t node = 0;  // the node holding offset `at`
    size_t at = 0;
    // The template text up to `to`, each part to the node it came from.
    auto keep = [&](size_t to) {
        while (at < to) {
            while (starts[node + 1] <= at) {
                ++node;
            }
            const size_t end = std::min(to, starts[node + 1]);
            pieces[node].push_back({std::string_view(all).substr(at, end - at), false});
            at = end;
        }
    };
    for (const Placeholder& ph : FindPlaceholders(all)) {
        const std::string* value = lookup(ph.key);
        if (!value) {
            continue;
        }
        keep(ph.begin);
        while (starts[node + 1] <= at) {
            ++node;
        }
        // The value goes where the placeholder begins and takes that run's formatting; the
        // nodes the rest of the placeholder was in lose that part.
        pieces[node].push_back({*value, true});
        for (size_t k = node; k < texts.size() && starts[k] < ph.end; ++k) {
            changed[k] = true;
        }
        at = ph.end;
    }
    keep(all.size());
    std::vector<pugi::xml_node> breaks;
    for (size_t k = 0; k < texts.size(); ++k) {
        if (!changed[k]) {
            continue;
        }
        pugi::xml_node t = texts[k];
        for (const Piece& piece : pieces[k]) {
            if (piece.value) {
                InsertValue(t, piece.text, breaks);
            } else if (!piece.text.empty()) {
                SetText(Made(t.parent().insert_child_before("w:t", t)), piece.text);
            }
        }
        t.parent().remove_child(t);
    }
    for (auto br = breaks.rbegin(); br != breaks.rend(); ++br) {
        SplitAtBreak(*br);
    }
}

template <typename Lookup>
void ReplaceIn(pugi::xml_node root, const Lookup& lookup) {
    std::vector<pugi::xml_node> paragraphs;
    CollectParagraphs(root, paragraphs);
    for (pugi::xml_node p : paragraphs) {
        ReplaceInParagraph(p, lookup);
    }
}

void AppendText(pugi::xml_node node, std::string& out) {
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
        if (Named(c, "w:t")) {
            out += c.text().get();
        } else if (Named(c, "w:tab")) {
            out += '\t';
        } else if (Named(c, "w:br") || Named(c, "w:cr")) {
            out += '\n';
        } else if (Named(c, "w:p")) {
            if (!out.empty() && out.back() != '\n') {
                out += '\n';
            }
            AppendText(c, out);
        } else if (c.type() == pugi::node_element) {
            AppendText(c, out);
        }
    }
}

// Spans are checked when a template is read; the clamps keep a tree changed since in bounds.
int SpanOf(pugi::xml_node cell) {
    const int span = cell.child("w:tcPr").child("w:gridSpan").attribute("w:val").as_int(1);
    return std::clamp(span, 1, kMaxGridColumns);
}

int GridBefore(pugi::xml_node row) {
    const int before = row.child("w:trPr").child("w:gridBefore").attribute("w:val").as_int(0);
    return std::clamp(before, 0, kMaxGridColumns);
}

// The children of w:tcPr in the order the schema requires (Word refuses others).
constexpr const char* kTcPrOrder[] = {
    "w:cnfStyle", "w:tcW",     "w:gridSpan", "w:hMerge",        "w:vMerge",    "w:tcBorders",
    "w:shd",      "w:noWrap",  "w:tcMar",    "w:textDirection", "w:tcFitText", "w:vAlign",
    "w:hideMark", "w:headers", "w:cellIns",  "w:cellDel",       "w:cellMerge", "w:tcPrChange",
};

int TcPrRank(const char* name) {
    for (size_t i = 0; i < std::size(kTcPrOrder); ++i) {
        if (std::strcmp(kTcPrOrder[i], name) == 0) {
            return int(i);
        }
    }
    return int(std::size(kTcPrOrder));
}

pugi::xml_node TcPr(pugi::xml_node cell) {
    pugi::xml_node pr = cell.child("w:tcPr");
    return pr ? pr : cell.prepend_child("w:tcPr");
}

// The property element `name` of a cell, created in its schema place when missing.
pugi::xml_node TcPrChild(pugi::xml_node cell, const char* name) {
    pugi::xml_node pr = TcPr(cell);
    if (pugi::xml_node existing = pr.child(name)) {
        return existing;
    }
    const int rank = TcPrRank(name);
    for (pugi::xml_node c = pr.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_element && TcPrRank(c.name()) > rank) {
            return pr.insert_child_before(name, c);
        }
    }
    return pr.append_child(name);
}

void SetVal(pugi::xml_node n, const char* attribute, const std::string& value) {
    pugi::xml_attribute a = n.attribute(attribute);
    if (!a) {
        a = n.append_attribute(attribute);
    }
    a.set_value(value.c_str());
}

bool HasText(pugi::xml_node p) {
    std::string text;
    AppendText(p, text);
    return !text.empty();
}

// Moves the paragraphs of `from` that hold text to the end of `to`; `from` keeps one empty
// paragraph, as every cell must end with a paragraph.
void MoveContent(pugi::xml_node from, pugi::xml_node to) {
    std::vector<pugi::xml_node> paragraphs;
    for (pugi::xml_node c : from.children("w:p")) {
        paragraphs.push_back(c);
    }
    bool moved = false;
    for (pugi::xml_node p : paragraphs) {
        if (HasText(p)) {
            // An empty first paragraph of the target gives way to the text.
            pugi::xml_node last = to.last_child();
            if (Named(last, "w:p") && !HasText(last) && !moved) {
                to.remove_child(last);
            }
            to.append_copy(p);
            from.remove_child(p);
            moved = true;
        }
    }
    if (!from.child("w:p")) {
        from.append_child("w:p");
    }
}

// Readies a parsed part: every text and attribute value becomes writable as XML (a template
// may carry "&#1;", which the parser takes as it is). Null, or why the part cannot be used.
const char* PreparePart(pugi::xml_document& doc) {
    int depth = 1;
    for (pugi::xml_node n = doc.first_child(); n; n = NextInTree(n, doc, &depth)) {
        if (depth > kMaxDepth) {
            return kTooDeep;
        }
        if (!IsXmlSafe(n.name())) {
            return kNotDocx;
        }
        if (!IsXmlSafe(n.value())) {
            n.set_value(XmlSafe(n.value()).c_str());
        }
        const bool span = Named(n, "w:gridSpan") || Named(n, "w:gridBefore");
        for (pugi::xml_attribute a : n.attributes()) {
            if (!IsXmlSafe(a.name())) {
                return kNotDocx;
            }
            if (!IsXmlSafe(a.value())) {
                a.set_value(XmlSafe(a.value()).c_str());
            }
            if (span && std::strcmp(a.name(), "w:val") == 0 &&
                (a.as_llong(-1) < 0 || a.as_llong() > kMaxGridColumns)) {
                return kBadSpan;
            }
        }
    }
    return nullptr;
}

// The XML of a part as written: without the marks of filled values, which stay in the tree.
std::string Serialise(pugi::xml_document& doc) {
    std::vector<pugi::xml_node> filled;
    for (pugi::xml_node n = doc.first_child(); n; n = NextInTree(n, doc)) {
        if (n.remove_attribute(kFilled)) {
            filled.push_back(n);
        }
    }
    std::ostringstream out;
    doc.save(out, "", kSaveFlags, pugi::encoding_utf8);
    for (pugi::xml_node n : filled) {
        n.append_attribute(kFilled);
    }
    return out.str();
}

}  // namespace

struct DocxDocument::Impl {
    std::vector<Entry> entries;
    // An operation ran out of memory and left the document part done: it is never written.
    bool broken = false;

    pugi::xml_document* Document() {
        for (Entry& e : entries) {
            if (e.name == kDocumentPart) {
                return e.xml.get();
            }
        }
        return nullptr;
    }
};

DocxDocument::DocxDocument(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
DocxDocument::DocxDocument(DocxDocument&&) noexcept = default;
DocxDocument& DocxDocument::operator=(DocxDocument&&) noexcept = default;
DocxDocument::~DocxDocument() = default;

Result<DocxDocument> DocxDocument::Open(const std::filesystem::path& path) {
    auto file = BinaryFile::Open(path, BinaryFile::Mode::Read);
    if (!file) {
        return Error{file.ErrorMessage()};
    }
    const int64_t size = file->Size();
    if (size <= 0) {
        return Error{kNotDocx};
    }
    if (uint64_t(size) > kMaxTemplateBytes) {
        return Error{kTooLarge};
    }
    std::vector<unsigned char> bytes(size_t(size), 0);
    if (!file->ReadExact(0, bytes.data(), bytes.size())) {
        return Error{kNotDocx};
    }
    return FromBytes(bytes);
}

Result<DocxDocument> DocxDocument::FromBytes(std::span<const unsigned char> bytes) {
    try {
        return Unpack(bytes);
    } catch (const std::bad_alloc&) {
        return Error{kOutOfMemory};
    }
}

Result<DocxDocument> DocxDocument::Unpack(std::span<const unsigned char> bytes) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (!source) {
        zip_error_fini(&error);
        return Error{kNotDocx};
    }
    ZipArchive archive(zip_open_from_source(source, ZIP_RDONLY, &error));
    zip_error_fini(&error);
    if (!archive) {
        zip_source_free(source);
        return Error{kNotDocx};
    }
    auto impl = std::make_unique<Impl>();
    bool ok = true;
    bool hasTypes = false;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count > kMaxEntries) {
        return Error{kTooLarge};
    }
    // What the parts take inflated: each part's declared size is checked before it is read,
    // and no more than that is ever inflated.
    uint64_t total = 0;
    uint64_t xmlTotal = 0;
    for (zip_int64_t i = 0; ok && i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive.get(), zip_uint64_t(i), 0, &st) != 0 || !st.name ||
            !(st.valid & ZIP_STAT_SIZE)) {
            ok = false;
            break;
        }
        total += std::min<uint64_t>(st.size, kMaxTemplateBytes + 1);
        if (IsTextPart(st.name)) {
            xmlTotal += std::min<uint64_t>(st.size, kMaxXmlBytes + 1);
        }
        if (total > kMaxTemplateBytes || xmlTotal > kMaxXmlBytes) {
            return Error{kTooLarge};
        }
        Entry e;
        e.name = st.name;
        if (!e.name.empty() && e.name.back() == '/') {
            continue;  // a folder entry carries nothing
        }
        e.bytes.resize(size_t(st.size));
        zip_file_t* f = zip_fopen_index(archive.get(), zip_uint64_t(i), 0);
        if (!f) {
            ok = false;
            break;
        }
        const zip_int64_t n = e.bytes.empty() ? 0 : zip_fread(f, e.bytes.data(), st.size);
        zip_fclose(f);
        if (n < 0 || zip_uint64_t(n) != st.size) {
            ok = false;
            break;
        }
        hasTypes = hasTypes || e.name == "[Content_Types].xml";
        if (IsTextPart(e.name)) {
            e.xml = std::make_unique<pugi::xml_document>();
            const pugi::xml_parse_result parsed = e.xml->load_buffer(
                e.bytes.data(), e.bytes.size(), kParseFlags, pugi::encoding_utf8);
            if (parsed.status == pugi::status_out_of_memory) {
                throw std::bad_alloc();
            }
            if (!parsed) {
                ok = false;
                break;
            }
            if (const char* fault = PreparePart(*e.xml)) {
                return Error{fault};
            }
            e.bytes.clear();
        }
        impl->entries.push_back(std::move(e));
    }
    archive.reset();
    if (!ok || !hasTypes || !impl->Document() ||
        !impl->Document()->child("w:document").child("w:body")) {
        return Error{kNotDocx};
    }
    return DocxDocument(std::move(impl));
}

pugi::xml_node DocxDocument::Body() const {
    return impl_->Document()->child("w:document").child("w:body");
}

void DocxDocument::ReplacePlaceholders(const PlaceholderValues& values) {
    try {
        ReplaceAll(values);
    } catch (const std::bad_alloc&) {
        impl_->broken = true;
    }
}

void DocxDocument::ReplaceAll(const PlaceholderValues& values) {
    auto lookup = [&](std::string_view key) -> const std::string* {
        auto it = values.find(key);
        return it == values.end() ? nullptr : &it->second;
    };
    for (Entry& e : impl_->entries) {
        if (e.xml) {
            ReplaceIn(*e.xml, lookup);
        }
    }
}

std::optional<RowRef> DocxDocument::FindRow(std::string_view keyPrefix) const {
    std::vector<pugi::xml_node> paragraphs;
    CollectParagraphs(Body(), paragraphs);
    for (pugi::xml_node p : paragraphs) {
        std::vector<pugi::xml_node> texts;
        CollectTexts(p, texts);
        const std::string all = SearchText(texts, nullptr);
        bool match = false;
        for (const Placeholder& ph : FindPlaceholders(all)) {
            match = match || ph.key.substr(0, keyPrefix.size()) == keyPrefix;
        }
        if (!match) {
            continue;
        }
        pugi::xml_node row = p.parent();
        while (row && !Named(row, "w:tr")) {
            row = row.parent();
        }
        if (!row) {
            continue;
        }
        RowRef ref{row.parent(), 0};
        for (pugi::xml_node r : TableRows(ref.table)) {
            if (r == row) {
                return ref;
            }
            ++ref.row;
        }
    }
    return std::nullopt;
}

std::optional<RepeatedRows> DocxDocument::RepeatRow(std::string_view keyPrefix,
                                                    const std::vector<PlaceholderValues>& rows) {
    try {
        return Repeat(keyPrefix, rows);
    } catch (const std::bad_alloc&) {
        impl_->broken = true;
        return std::nullopt;
    }
}

std::optional<RepeatedRows> DocxDocument::Repeat(std::string_view keyPrefix,
                                                 const std::vector<PlaceholderValues>& rows) {
    std::optional<RowRef> ref = FindRow(keyPrefix);
    if (!ref) {
        return std::nullopt;
    }
    pugi::xml_node templateRow = TableRows(ref->table)[ref->row];
    RepeatedRows result{ref->table, ref->row, rows.size(), {}};
    int column = 0;
    for (pugi::xml_node cell : templateRow.children("w:tc")) {
        std::vector<pugi::xml_node> paragraphs;
        CollectParagraphs(cell, paragraphs);
        for (pugi::xml_node p : paragraphs) {
            std::vector<pugi::xml_node> texts;
            CollectTexts(p, texts);
            const std::string text = SearchText(texts, nullptr);  // the keys point into it
            for (const Placeholder& ph : FindPlaceholders(text)) {
                result.columns.emplace(std::string(ph.key), column);
            }
        }
        column += SpanOf(cell);
    }
    static const std::string kEmpty;
    pugi::xml_node previous = templateRow;
    for (const PlaceholderValues& values : rows) {
        pugi::xml_node copy = Made(ref->table.insert_copy_after(templateRow, previous));
        ReplaceIn(copy, [&](std::string_view key) -> const std::string* {
            if (key.substr(0, keyPrefix.size()) != keyPrefix) {
                return nullptr;
            }
            auto it = values.find(key);
            return it == values.end() ? &kEmpty : &it->second;
        });
        previous = copy;
    }
    ref->table.remove_child(templateRow);
    return result;
}

Result<std::vector<unsigned char>> DocxDocument::ToBytes() const {
    if (impl_->broken) {
        return Error{kOutOfMemory};
    }
    try {
        return Pack();
    } catch (const std::bad_alloc&) {
        return Error{kOutOfMemory};
    }
}

Result<std::vector<unsigned char>> DocxDocument::Pack() const {
    // Serialised parts must outlive the archive, which reads them only when it is closed.
    std::vector<std::string> serialised;
    serialised.reserve(impl_->entries.size());
    zip_error_t error;
    zip_error_init(&error);
    ZipSource target(zip_source_buffer_create(nullptr, 0, 0, &error));
    ZipArchive archive(target ? zip_open_from_source(target.get(), ZIP_TRUNCATE, &error) : nullptr);
    zip_error_fini(&error);
    if (!archive) {
        return Error{kCannotCreate};
    }
    // The archive takes the source over; the bytes it writes are read from it afterwards.
    zip_source_keep(target.get());
    bool ok = true;
    for (const Entry& e : impl_->entries) {
        const std::string* data = &e.bytes;
        if (e.xml) {
            serialised.push_back(Serialise(*e.xml));
            data = &serialised.back();
        }
        zip_source_t* s = zip_source_buffer(archive.get(), data->data(), data->size(), 0);
        if (!s) {
            ok = false;
            break;
        }
        const zip_int64_t index = zip_file_add(archive.get(), e.name.c_str(), s, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(s);
            ok = false;
            break;
        }
        // The fastest level: a long report's XML shrinks nearly as well, in a fraction of the time.
        zip_set_file_compression(archive.get(), zip_uint64_t(index), ZIP_CM_DEFLATE, 1);
    }
    if (!ok || zip_close(archive.get()) != 0) {
        return Error{kCannotCreate};
    }
    archive.release();  // closed
    std::vector<unsigned char> bytes;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_source_stat(target.get(), &st) == 0 && zip_source_open(target.get()) == 0) {
        bytes.resize(size_t(st.size));
        const zip_int64_t n = zip_source_read(target.get(), bytes.data(), st.size);
        zip_source_close(target.get());
        if (n < 0 || zip_uint64_t(n) != st.size) {
            bytes.clear();
        }
    }
    if (bytes.empty()) {
        return Error{kCannotCreate};
    }
    return bytes;
}

Status DocxDocument::Save(const std::filesystem::path& path) const {
    auto bytes = ToBytes();
    if (!bytes) {
        return Error{bytes.ErrorMessage()};
    }
    return WriteWholeFile(path, *bytes);
}

std::string DocxDocument::PartXml(std::string_view name) const {
    for (const Entry& e : impl_->entries) {
        if (e.name == name && e.xml) {
            return Serialise(*e.xml);
        }
    }
    return {};
}

std::vector<pugi::xml_node> TableRows(pugi::xml_node table) {
    std::vector<pugi::xml_node> rows;
    for (pugi::xml_node r : table.children("w:tr")) {
        rows.push_back(r);
    }
    return rows;
}

pugi::xml_node CellAt(pugi::xml_node row, int column) {
    int64_t at = GridBefore(row);
    for (pugi::xml_node cell : row.children("w:tc")) {
        const int span = SpanOf(cell);
        if (column >= at && column < at + span) {
            return cell;
        }
        at += span;
    }
    return {};
}

int RowGridColumns(pugi::xml_node row) {
    int64_t columns = GridBefore(row);
    for (pugi::xml_node cell : row.children("w:tc")) {
        columns += SpanOf(cell);
    }
    return int(std::min<int64_t>(columns, std::numeric_limits<int>::max()));
}

bool MergeVertically(pugi::xml_node table, size_t first, size_t count, int column) {
    const std::vector<pugi::xml_node> rows = TableRows(table);
    if (count < 1 || first + count > rows.size()) {
        return false;
    }
    return MergeVertically(std::span(rows).subspan(first, count), column);
}

bool MergeVertically(std::span<const pugi::xml_node> rows, int column) {
    const size_t count = rows.size();
    if (count < 1) {
        return false;
    }
    std::vector<pugi::xml_node> cells;
    for (pugi::xml_node row : rows) {
        cells.push_back(CellAt(row, column));
        if (!cells.back()) {
            return false;
        }
    }
    if (count == 1) {
        return true;
    }
    SetVal(TcPrChild(cells[0], "w:vMerge"), "w:val", "restart");
    for (size_t k = 1; k < cells.size(); ++k) {
        pugi::xml_node merge = TcPrChild(cells[k], "w:vMerge");
        merge.remove_attribute("w:val");
        MoveContent(cells[k], cells[0]);
    }
    return true;
}

bool MergeHorizontally(pugi::xml_node row, int first, int count) {
    pugi::xml_node start = CellAt(row, first);
    if (!start || count < 1) {
        return false;
    }
    std::vector<pugi::xml_node> others;
    int covered = SpanOf(start);
    int width = start.child("w:tcPr").child("w:tcW").attribute("w:w").as_int(0);
    for (pugi::xml_node c = start.next_sibling("w:tc"); c && covered < count;
         c = c.next_sibling("w:tc")) {
        others.push_back(c);
        covered += SpanOf(c);
        width += c.child("w:tcPr").child("w:tcW").attribute("w:w").as_int(0);
    }
    if (covered != count) {
        return false;  // the range ends inside a cell or beyond the row
    }
    for (pugi::xml_node c : others) {
        MoveContent(c, start);
        row.remove_child(c);
    }
    if (count > 1) {
        SetVal(TcPrChild(start, "w:gridSpan"), "w:val", std::to_string(count));
    }
    if (pugi::xml_node w = start.child("w:tcPr").child("w:tcW"); w && width > 0) {
        SetVal(w, "w:w", std::to_string(width));
    }
    return true;
}

void SetVerticalAlignment(pugi::xml_node cell, VerticalAlignment alignment) {
    const char* value = alignment == VerticalAlignment::Center   ? "center"
                        : alignment == VerticalAlignment::Bottom ? "bottom"
                                                                 : "top";
    SetVal(TcPrChild(cell, "w:vAlign"), "w:val", value);
}

std::string PlainText(pugi::xml_node node) {
    std::string text;
    AppendText(node, text);
    return text;
}

}  // namespace plakon::report
