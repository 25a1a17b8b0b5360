#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Result.h"

// The zip package of a .docx: its parts read within bounds, and written back, a part either
// from bytes at hand or streamed from pieces as the archive is written.
namespace plakon::report {

struct PackagePart {
    std::string name;
    std::string bytes;
};

// A template is a few hundred kilobytes. Templates come from outside: a small zip can inflate
// to gigabytes, so the file and all its parts together stay within this.
inline constexpr uint64_t kMaxTemplateBytes = uint64_t(64) << 20;

// Every part of the package, each inflated no further than its declared size. Errors, each a
// sentence about the template: no bytes (kEmptyTemplate), no zip archive (kNotZip), a part that
// does not read (kDamagedZip), parts beyond kMaxTemplateBytes or too many of them (kTooLarge),
// a part named outside the package ("../x", "/x": kBadPartName), two parts of one name, letter
// case aside (kDuplicatePart), an XML part with a document type declaration (kDoctype).
Result<std::vector<PackagePart>> ReadPackage(std::span<const unsigned char> bytes);

// The content of a part written piece by piece: Size() bytes in all, handed out by Next() in
// order after Rewind(). Pieces may be made while the archive is written, so that a large part
// is never held whole.
class PartStream {
  public:
    virtual ~PartStream() = default;
    virtual uint64_t Size() = 0;
    virtual void Rewind() = 0;
    // The next piece into `piece` (replacing what it held); false at the end.
    virtual bool Next(std::string& piece) = 0;
};

// A part to write: `bytes`, or `stream` when it is not null.
struct PartOut {
    std::string_view name;
    std::string_view bytes;
    PartStream* stream = nullptr;
};

// The bytes of a zip package of the parts, in order. Errors: kOutOfMemory when memory ran
// out (in a stream too), kCannotCreate otherwise.
Result<std::vector<unsigned char>> WritePackage(std::span<const PartOut> parts);

// The name of the main document part: the target of the package's officeDocument
// relationship (in _rels/.rels), or word/document.xml when there is none.
std::string MainPartName(std::span<const PackagePart> parts);

// Whether the package holds macros: a VBA project part, or a content type of a macro-enabled
// document or template (or of the VBA project) in [Content_Types].xml.
bool CarriesMacros(std::span<const PackagePart> parts);

// The content types of a package whose main part is a template's (.dotx) with that part made
// a document's, as a .docx must declare; unchanged when it already is one.
std::string AsDocumentContentTypes(const std::string& contentTypesXml, std::string_view mainPart);

}  // namespace plakon::report
