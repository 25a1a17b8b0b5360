#include "report/DocxDocument.h"

#include <cstdlib>
#include <optional>

#include "platform/BinaryFile.h"
#include "report/DocxErrors.h"
#include "report/DocxPackage.h"

namespace plakon::report {
namespace {

// The parts filled in are held as XML trees, several times their size: together they stay
// within this.
constexpr uint64_t kMaxXmlBytes = uint64_t(8) << 20;
constexpr unsigned kParseFlags =
    pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_declaration;
constexpr const char* kContentTypes = "[Content_Types].xml";
// Where a repeated row's rows go in its part; see DocumentStream.
constexpr const char* kRowsTarget = "plakon-rows";
// Rows are handed to the archive in pieces of about this size.
constexpr size_t kPieceBytes = size_t(64) << 10;

struct Part {
    std::string name;
    std::string bytes;
    std::unique_ptr<pugi::xml_document> xml;  // the parts that hold placeholders
};

// A repeated row: the template row, taken out of its table, and where its data comes from.
struct Repeated {
    std::string prefix;
    pugi::xml_document row;
    std::unique_ptr<const RowSource> source;
};

// The main part and the headers and footers beside it hold placeholders.
bool IsTextPart(const std::string& name, const std::string& main) {
    if (name == main) {
        return true;
    }
    const std::string folder = main.substr(0, main.rfind('/') + 1);
    auto part = [&](const std::string& prefix) {
        const size_t n = prefix.size();
        return name.size() > n + 4 && name.compare(0, n, prefix) == 0 &&
               name.find('/', n) == std::string::npos &&
               name.compare(name.size() - 4, 4, ".xml") == 0;
    };
    return part(folder + "header") || part(folder + "footer");
}

// The main part as written: its XML with each repeated row's rows put in its place, made
// piece by piece while the archive is written.
class DocumentStream : public PartStream {
  public:
    DocumentStream(const std::string& xml, const std::vector<std::unique_ptr<Repeated>>& repeated)
        : repeated_(repeated) {
        const std::string mark = std::string("<?") + kRowsTarget + " ";
        size_t at = 0;
        for (size_t found; (found = xml.find(mark, at)) != std::string::npos;) {
            texts_.push_back(xml.substr(at, found - at));
            const Repeated& r = *repeated_[size_t(std::atoi(xml.c_str() + found + mark.size()))];
            tables_.push_back({&r, RowTemplate(r.row.first_child(), r.prefix, *r.source)});
            at = xml.find("?>", found) + 2;
        }
        texts_.push_back(xml.substr(at));
    }

    uint64_t Size() override {
        if (!size_) {
            Rewind();
            uint64_t n = 0;
            std::string piece;
            while (Next(piece)) {
                n += piece.size();
            }
            size_ = n;
        }
        return *size_;
    }

    void Rewind() override { stage_ = 0, group_ = 0, row_ = 0; }

    bool Next(std::string& piece) override {
        piece.clear();
        while (stage_ < 2 * texts_.size() - 1) {
            if (stage_ % 2 == 0) {
                piece = texts_[stage_++ / 2];
                if (!piece.empty()) {
                    return true;
                }
                continue;
            }
            const Table& t = tables_[stage_ / 2];
            const RowSource& source = *t.repeated->source;
            while (piece.size() < kPieceBytes && group_ < source.GroupCount()) {
                if (row_ < source.RowCount(group_)) {
                    t.rows.Write(source, group_, row_++, piece);
                } else {
                    ++group_, row_ = 0;
                }
            }
            if (group_ == source.GroupCount()) {
                ++stage_, group_ = 0, row_ = 0;
            }
            if (!piece.empty()) {
                return true;
            }
        }
        return false;
    }

  private:
    struct Table {
        const Repeated* repeated;
        RowTemplate rows;
    };
    const std::vector<std::unique_ptr<Repeated>>& repeated_;
    std::vector<std::string> texts_;  // one more than tables_
    std::vector<Table> tables_;
    size_t stage_ = 0;  // even: texts_[stage_ / 2]; odd: the rows of tables_[stage_ / 2]
    size_t group_ = 0, row_ = 0;
    std::optional<uint64_t> size_;
};

}  // namespace

struct DocxDocument::Impl {
    std::vector<Part> parts;
    std::string main;
    std::vector<std::unique_ptr<Repeated>> repeated;
    // An operation ran out of memory and left the document part done: it is never written.
    bool broken = false;

    pugi::xml_document* Main() const {
        for (const Part& p : parts) {
            if (p.name == main) {
                return p.xml.get();
            }
        }
        return nullptr;
    }

    static Result<std::unique_ptr<Impl>> Unpack(std::span<const unsigned char> bytes);
    Result<std::vector<unsigned char>> Pack() const;
};

DocxDocument::DocxDocument(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
DocxDocument::DocxDocument(DocxDocument&&) noexcept = default;
DocxDocument& DocxDocument::operator=(DocxDocument&&) noexcept = default;
DocxDocument::~DocxDocument() = default;

Result<DocxDocument> DocxDocument::Open(const std::filesystem::path& path) {
    auto file = BinaryFile::OpenInput(path);
    if (!file) {
        return Error{file.ErrorMessage()};
    }
    const int64_t size = file->Size();
    if (size <= 0) {
        return Error{kEmptyTemplate};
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
        auto impl = Impl::Unpack(bytes);
        if (!impl) {
            return Error{impl.ErrorMessage()};
        }
        return DocxDocument(std::move(*impl));
    } catch (const std::bad_alloc&) {
        return Error{kOutOfMemory};
    }
}

auto DocxDocument::Impl::Unpack(std::span<const unsigned char> bytes)
    -> Result<std::unique_ptr<Impl>> {
    auto read = ReadPackage(bytes);
    if (!read) {
        return Error{read.ErrorMessage()};
    }
    // A report made from a macro-enabled template would carry its macros along: such a
    // template is refused, rather than written without the parts a word processor may expect.
    if (CarriesMacros(*read)) {
        return Error{kMacros};
    }
    auto impl = std::make_unique<Impl>();
    impl->main = MainPartName(*read);
    bool hasTypes = false;
    uint64_t xmlBytes = 0;
    for (PackagePart& p : *read) {
        Part part{std::move(p.name), std::move(p.bytes), nullptr};
        if (part.name == kContentTypes) {
            hasTypes = true;
            part.bytes = AsDocumentContentTypes(part.bytes, impl->main);
        }
        if (IsTextPart(part.name, impl->main)) {
            xmlBytes += part.bytes.size();
            if (xmlBytes > kMaxXmlBytes) {
                return Error{kTooLarge};
            }
            part.xml = std::make_unique<pugi::xml_document>();
            const pugi::xml_parse_result parsed = part.xml->load_buffer(
                part.bytes.data(), part.bytes.size(), kParseFlags, pugi::encoding_utf8);
            if (parsed.status == pugi::status_out_of_memory) {
                throw std::bad_alloc();
            }
            if (!parsed) {
                return TemplateProblem(kNotXml, part.name);
            }
            if (const char* fault = PreparePart(*part.xml)) {
                return Error{fault};
            }
            part.bytes.clear();
            part.bytes.shrink_to_fit();
        }
        impl->parts.push_back(std::move(part));
    }
    if (!hasTypes) {
        return TemplateProblem(kMissingPart, kContentTypes);
    }
    if (!impl->Main()) {
        return TemplateProblem(kMissingPart, impl->main);
    }
    if (!impl->Main()->child("w:document").child("w:body")) {
        return TemplateProblem(kNoBody, impl->main);
    }
    return impl;
}

pugi::xml_node DocxDocument::Body() const {
    return impl_->Main()->child("w:document").child("w:body");
}

void DocxDocument::ReplacePlaceholders(const PlaceholderValues& values) {
    auto lookup = [&](std::string_view key) -> Fill {
        auto it = values.find(key);
        return {it == values.end() ? nullptr : &it->second, -1};
    };
    try {
        for (Part& p : impl_->parts) {
            if (p.xml) {
                ReplaceIn(*p.xml, lookup);
            }
        }
        // A repeated row's own keys are filled per row, when it is written.
        for (auto& r : impl_->repeated) {
            ReplaceIn(r->row, [&](std::string_view key) -> Fill {
                return key.starts_with(r->prefix) ? Fill{} : lookup(key);
            });
        }
    } catch (const std::bad_alloc&) {
        impl_->broken = true;
    }
}

std::vector<PlaceholderUse> DocxDocument::Placeholders() const {
    std::vector<PlaceholderUse> uses;
    for (const Part& p : impl_->parts) {
        if (!p.xml) {
            continue;
        }
        std::vector<pugi::xml_node> paragraphs;
        CollectParagraphs(*p.xml, paragraphs);
        for (pugi::xml_node paragraph : paragraphs) {
            std::vector<std::string> keys = PlaceholderKeys(paragraph);
            if (keys.empty()) {
                continue;
            }
            pugi::xml_node row = paragraph.parent();
            while (row && !Named(row, "w:tr")) {
                row = row.parent();
            }
            for (std::string& key : keys) {
                uses.push_back({std::move(key), p.name, row.parent(), row});
            }
        }
    }
    return uses;
}

std::optional<RowRef> DocxDocument::FindRow(std::string_view keyPrefix) const {
    for (const PlaceholderUse& use : Placeholders()) {
        if (use.part != impl_->main || !use.row || !use.key.starts_with(keyPrefix)) {
            continue;
        }
        RowRef ref{use.table, 0};
        for (pugi::xml_node r : TableRows(ref.table)) {
            if (r == use.row) {
                return ref;
            }
            ++ref.row;
        }
    }
    return std::nullopt;
}

bool DocxDocument::RepeatRow(std::string_view keyPrefix, std::unique_ptr<const RowSource> source) {
    try {
        std::optional<RowRef> ref = FindRow(keyPrefix);
        if (!ref) {
            return false;
        }
        pugi::xml_node row = TableRows(ref->table)[ref->row];
        auto repeated = std::make_unique<Repeated>();
        repeated->prefix = keyPrefix;
        repeated->source = std::move(source);
        Made(repeated->row.append_copy(row));
        pugi::xml_node mark = Made(ref->table.insert_child_before(pugi::node_pi, row));
        Made(mark.set_name(kRowsTarget));
        Made(mark.set_value(std::to_string(impl_->repeated.size()).c_str()));
        ref->table.remove_child(row);
        impl_->repeated.push_back(std::move(repeated));
        return true;
    } catch (const std::bad_alloc&) {
        impl_->broken = true;
        return false;
    }
}

Result<std::vector<unsigned char>> DocxDocument::ToBytes() const {
    if (impl_->broken) {
        return Error{kOutOfMemory};
    }
    try {
        return impl_->Pack();
    } catch (const std::bad_alloc&) {
        return Error{kOutOfMemory};
    }
}

Result<std::vector<unsigned char>> DocxDocument::Impl::Pack() const {
    // Serialised parts must outlive the archive, which reads them only when it is closed.
    std::vector<std::string> serialised;
    serialised.reserve(parts.size());
    std::optional<DocumentStream> document;
    std::vector<PartOut> out;
    for (const Part& p : parts) {
        PartOut part{p.name, p.bytes, nullptr};
        if (p.xml) {
            serialised.push_back(Serialise(*p.xml));
            part.bytes = serialised.back();
            if (p.name == main && !repeated.empty()) {
                document.emplace(serialised.back(), repeated);
                part.stream = &*document;
            }
        }
        out.push_back(part);
    }
    return WritePackage(out);
}

Status DocxDocument::Save(const std::filesystem::path& path) const {
    auto bytes = ToBytes();
    if (!bytes) {
        return Error{bytes.ErrorMessage()};
    }
    return WriteWholeFile(path, *bytes);
}

std::string DocxDocument::StylesXml() const {
    const std::string name = impl_->main.substr(0, impl_->main.rfind('/') + 1) + "styles.xml";
    for (const Part& p : impl_->parts) {
        if (p.name == name) {
            return p.xml ? Serialise(*p.xml) : p.bytes;
        }
    }
    return {};
}

std::string DocxDocument::PartXml(std::string_view name) const {
    for (const Part& p : impl_->parts) {
        if (p.name != name || !p.xml) {
            continue;
        }
        std::string xml = Serialise(*p.xml);
        if (name != impl_->main || impl_->repeated.empty()) {
            return xml;
        }
        DocumentStream stream(xml, impl_->repeated);
        std::string all, piece;
        stream.Rewind();
        while (stream.Next(piece)) {
            all += piece;
        }
        return all;
    }
    return {};
}

}  // namespace plakon::report
