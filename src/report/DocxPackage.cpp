#include "report/DocxPackage.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <pugixml.hpp>
#include <set>
#include <sstream>

#include "report/DocxErrors.h"

namespace plakon::report {
namespace {

// A .docx has tens of parts, a few hundred with many pictures.
constexpr zip_int64_t kMaxEntries = 10000;
constexpr const char* kOfficeDocument =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
constexpr const char* kOfficeDocumentStrict =
    "http://purl.oclc.org/ooxml/officeDocument/relationships/officeDocument";
constexpr const char* kTemplateMain =
    "application/vnd.openxmlformats-officedocument.wordprocessingml.template.main+xml";
constexpr const char* kDocumentMain =
    "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml";

constexpr const char* kVbaProject = "application/vnd.ms-office.vbaproject";

struct ZipDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipDiscard>;
struct ZipSourceFree {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};
using ZipSource = std::unique_ptr<zip_source_t, ZipSourceFree>;
struct ZipFileClose {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipFile = std::unique_ptr<zip_file_t, ZipFileClose>;

// What libzip reads a streamed part through. Nothing may be thrown through libzip: a failed
// allocation is kept and ends the archive with an error.
struct StreamReader {
    PartStream* stream;
    bool* outOfMemory;
    std::string piece;
    size_t at = 0;
    zip_error_t error;

    zip_int64_t Read(char* out, zip_uint64_t length) {
        zip_uint64_t done = 0;
        while (done < length) {
            if (at == piece.size()) {
                at = 0;
                if (!stream->Next(piece)) {
                    piece.clear();
                    break;
                }
                continue;
            }
            const size_t n = size_t(std::min<zip_uint64_t>(length - done, piece.size() - at));
            std::memcpy(out + done, piece.data() + at, n);
            at += n;
            done += n;
        }
        return zip_int64_t(done);
    }

    static zip_int64_t Callback(void* self, void* data, zip_uint64_t length, zip_source_cmd_t cmd) {
        auto* r = static_cast<StreamReader*>(self);
        try {
            switch (cmd) {
                case ZIP_SOURCE_OPEN:
                    r->stream->Rewind();
                    r->piece.clear();
                    r->at = 0;
                    return 0;
                case ZIP_SOURCE_READ:
                    return r->Read(static_cast<char*>(data), length);
                case ZIP_SOURCE_CLOSE:
                    return 0;
                case ZIP_SOURCE_STAT: {
                    auto* st = static_cast<zip_stat_t*>(data);
                    zip_stat_init(st);
                    // The size is told beforehand: a part of unknown size is written as
                    // Zip64, which not every word processor reads.
                    st->size = r->stream->Size();
                    st->valid |= ZIP_STAT_SIZE;
                    return sizeof(zip_stat_t);
                }
                case ZIP_SOURCE_ERROR:
                    return zip_error_to_data(&r->error, data, length);
                case ZIP_SOURCE_FREE:
                    return 0;
                case ZIP_SOURCE_SUPPORTS:
                    return zip_source_make_command_bitmap(
                        ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                        ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SUPPORTS, -1);
                default:
                    zip_error_set(&r->error, ZIP_ER_OPNOTSUPP, 0);
                    return -1;
            }
        } catch (const std::bad_alloc&) {
            *r->outOfMemory = true;
            zip_error_set(&r->error, ZIP_ER_MEMORY, 0);
            return -1;
        }
    }
};

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = char(c - 'A' + 'a');
        }
    }
    return lower;
}

// A part name as a package may hold it: segments joined by '/', none empty, "." or "..", no
// backslash and no drive. Anything else would be written into the report as it stands, and
// could land outside the report's folder in the hands of a tool that unpacks it.
bool IsPartName(std::string_view name) {
    if (name.empty() || name.find('\\') != std::string_view::npos ||
        name.find(':') != std::string_view::npos) {
        return false;
    }
    size_t start = 0;
    while (true) {
        const size_t end = std::min(name.find('/', start), name.size());
        const std::string_view segment = name.substr(start, end - start);
        if (segment.empty() || segment == "." || segment == "..") {
            return false;
        }
        if (end == name.size()) {
            return true;
        }
        start = end + 1;
    }
}

// Whether an XML part declares a document type. A template has no use for one, and a word
// processor refuses a document that does, so the report is never made from it. Only the
// prolog is looked at: the declaration, comments and processing instructions before it.
bool DeclaresDoctype(std::string_view xml) {
    if (xml.starts_with("\xEF\xBB\xBF")) {
        xml.remove_prefix(3);
    }
    while (true) {
        const size_t at = xml.find_first_not_of(" \t\r\n");
        if (at == std::string_view::npos) {
            return false;
        }
        xml.remove_prefix(at);
        if (xml.starts_with("<!DOCTYPE")) {
            return true;
        }
        const char* close = xml.starts_with("<?")     ? "?>"
                            : xml.starts_with("<!--") ? "-->"
                                                      : nullptr;
        const size_t end = close ? xml.find(close) : std::string_view::npos;
        if (end == std::string_view::npos) {
            return false;
        }
        xml.remove_prefix(end + std::strlen(close));
    }
}

// "word/document.xml" for a relationship target "/word/document.xml" or "word/document.xml"
// of the package root.
std::string PartNameOf(std::string_view target) {
    while (!target.empty() && target.front() == '/') {
        target.remove_prefix(1);
    }
    return std::string(target);
}

}  // namespace

Result<std::vector<PackagePart>> ReadPackage(std::span<const unsigned char> bytes) {
    if (bytes.empty()) {
        return Error{kEmptyTemplate};
    }
    zip_error_t error;
    zip_error_init(&error);
    ZipSource source(zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error));
    ZipArchive archive(source ? zip_open_from_source(source.get(), ZIP_RDONLY, &error) : nullptr);
    const int why = zip_error_code_zip(&error);
    zip_error_fini(&error);
    if (!archive) {
        if (why == ZIP_ER_MEMORY) {
            throw std::bad_alloc();
        }
        return Error{kNotZip};
    }
    source.release();  // the archive owns it now
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count > kMaxEntries) {
        return Error{kTooLarge};
    }
    std::vector<PackagePart> parts;
    // Part names are compared without regard to case, as a word processor compares them.
    std::set<std::string> names;
    // Each part's declared size is checked before it is read, and no more than that is ever
    // inflated.
    uint64_t total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive.get(), zip_uint64_t(i), 0, &st) != 0 || !st.name ||
            !(st.valid & ZIP_STAT_SIZE)) {
            return Error{kDamagedZip};
        }
        total += std::min<uint64_t>(st.size, kMaxTemplateBytes + 1);
        if (total > kMaxTemplateBytes) {
            return Error{kTooLarge};
        }
        PackagePart part{st.name, {}};
        if (!part.name.empty() && part.name.back() == '/') {
            continue;  // a folder entry carries nothing
        }
        if (!IsPartName(part.name)) {
            return TemplateProblem(kBadPartName, part.name);
        }
        const std::string lower = Lower(part.name);
        if (!names.insert(lower).second) {
            return TemplateProblem(kDuplicatePart, part.name);
        }
        part.bytes.resize(size_t(st.size));
        ZipFile f(zip_fopen_index(archive.get(), zip_uint64_t(i), 0));
        if (!f) {
            return Error{kDamagedZip};
        }
        const zip_int64_t n =
            part.bytes.empty() ? 0 : zip_fread(f.get(), part.bytes.data(), st.size);
        if (n < 0 || zip_uint64_t(n) != st.size) {
            return Error{kDamagedZip};
        }
        if ((lower.ends_with(".xml") || lower.ends_with(".rels")) && DeclaresDoctype(part.bytes)) {
            return TemplateProblem(kDoctype, part.name);
        }
        parts.push_back(std::move(part));
    }
    return parts;
}

Result<std::vector<unsigned char>> WritePackage(std::span<const PartOut> parts) {
    bool outOfMemory = false;
    std::vector<std::unique_ptr<StreamReader>> readers;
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
    for (const PartOut& part : parts) {
        zip_source_t* s = nullptr;
        if (part.stream) {
            readers.push_back(
                std::make_unique<StreamReader>(StreamReader{part.stream, &outOfMemory, {}, 0, {}}));
            zip_error_init(&readers.back()->error);
            s = zip_source_function(archive.get(), &StreamReader::Callback, readers.back().get());
        } else {
            s = zip_source_buffer(archive.get(), part.bytes.data(), part.bytes.size(), 0);
        }
        if (!s) {
            ok = false;
            break;
        }
        const std::string name(part.name);
        const zip_int64_t index = zip_file_add(archive.get(), name.c_str(), s, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(s);
            ok = false;
            break;
        }
        // The fastest level: a long report's XML shrinks nearly as well, in a fraction of the time.
        zip_set_file_compression(archive.get(), zip_uint64_t(index), ZIP_CM_DEFLATE, 1);
    }
    const bool closed = ok && zip_close(archive.get()) == 0;
    for (auto& r : readers) {
        zip_error_fini(&r->error);
    }
    if (!closed) {
        // libzip and zlib run out of memory on their own too.
        const int code = zip_error_code_zip(zip_get_error(archive.get()));
        const bool memory = outOfMemory || code == ZIP_ER_MEMORY ||
                            (code == ZIP_ER_ZLIB &&
                             zip_error_code_system(zip_get_error(archive.get())) == Z_MEM_ERROR);
        return Error{memory ? kOutOfMemory : kCannotCreate};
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

std::string MainPartName(std::span<const PackagePart> parts) {
    for (const PackagePart& part : parts) {
        if (part.name != "_rels/.rels") {
            continue;
        }
        pugi::xml_document rels;
        if (!rels.load_buffer(part.bytes.data(), part.bytes.size())) {
            break;
        }
        for (pugi::xml_node r : rels.child("Relationships").children("Relationship")) {
            const std::string_view type = r.attribute("Type").value();
            const std::string_view mode = r.attribute("TargetMode").value();
            if ((type == kOfficeDocument || type == kOfficeDocumentStrict) && mode != "External") {
                std::string name = PartNameOf(r.attribute("Target").value());
                if (!name.empty()) {
                    return name;
                }
            }
        }
    }
    return "word/document.xml";
}

bool CarriesMacros(std::span<const PackagePart> parts) {
    for (const PackagePart& part : parts) {
        const std::string name = Lower(part.name);
        if (name == "vbaproject.bin" || name.ends_with("/vbaproject.bin")) {
            return true;
        }
        if (part.name != "[Content_Types].xml") {
            continue;
        }
        pugi::xml_document types;
        if (!types.load_buffer(part.bytes.data(), part.bytes.size())) {
            continue;
        }
        for (pugi::xml_node t : types.child("Types").children()) {
            const std::string type = Lower(t.attribute("ContentType").value());
            if (type.find("macroenabled") != std::string::npos || type == kVbaProject) {
                return true;
            }
        }
    }
    return false;
}

std::string AsDocumentContentTypes(const std::string& contentTypesXml, std::string_view mainPart) {
    pugi::xml_document doc;
    if (!doc.load_buffer(contentTypesXml.data(), contentTypesXml.size(),
                         pugi::parse_default | pugi::parse_declaration)) {
        return contentTypesXml;
    }
    pugi::xml_node types = doc.child("Types");
    const std::string partName = "/" + std::string(mainPart);
    bool changed = false;
    bool overridden = false;
    for (pugi::xml_node o : types.children("Override")) {
        if (PartNameOf(o.attribute("PartName").value()) == mainPart) {
            overridden = true;
            if (std::strcmp(o.attribute("ContentType").value(), kTemplateMain) == 0) {
                o.attribute("ContentType").set_value(kDocumentMain);
                changed = true;
            }
        }
    }
    if (!overridden) {
        // The main part takes its type from its extension: it alone gets the document's.
        const size_t dot = mainPart.rfind('.');
        const std::string_view extension =
            dot == std::string_view::npos ? std::string_view() : mainPart.substr(dot + 1);
        for (pugi::xml_node d : types.children("Default")) {
            if (d.attribute("Extension").value() == extension &&
                std::strcmp(d.attribute("ContentType").value(), kTemplateMain) == 0) {
                pugi::xml_node o = types.append_child("Override");
                o.append_attribute("PartName").set_value(partName.c_str());
                o.append_attribute("ContentType").set_value(kDocumentMain);
                changed = true;
                break;
            }
        }
    }
    if (!changed) {
        return contentTypesXml;
    }
    std::ostringstream out;
    doc.save(out, "", pugi::format_raw, pugi::encoding_utf8);
    return out.str();
}

}  // namespace plakon::report
