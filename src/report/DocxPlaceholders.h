#pragma once
#include <functional>
#include <new>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

// Placeholders "{{key}}" in the text of WordprocessingML parts, and what the engine needs to
// read and write such text safely: the characters XML can hold, walking a tree of any depth.
namespace plakon::report {

// Elements nested deeper are refused: a word processor nests a few dozen levels at most.
inline constexpr int kMaxDepth = 256;
// Far beyond what a word processor makes (Word stops at 63 columns), and far from overflowing
// an int when the spans of a row are added up.
inline constexpr int kMaxGridColumns = 1000;

// pugixml answers a failed allocation with an empty node or false; the engine turns that into
// std::bad_alloc, which the document's operations turn into an error.
template <typename T>
T Made(T made) {
    if (!made) {
        throw std::bad_alloc();
    }
    return made;
}

bool Named(pugi::xml_node n, const char* name);

// The node after n in document order, not beyond `root`; walks without recursion. `depth`
// follows the level of the node returned.
pugi::xml_node NextInTree(pugi::xml_node n, pugi::xml_node root, int* depth = nullptr);

// The text with each character XML cannot hold, and each byte that is no UTF-8, shown as
// U+FFFD: a value keeps its place and length in the report, and the reader sees where
// something could not be written.
std::string XmlSafe(std::string_view text);

// `text` as the content of a w:t written by hand: XmlSafe and escaped; "\t" closes the w:t
// for a w:tab, and a line break ("\n", "\r\n", "\r") for a w:br.
void AppendRunText(std::string_view text, std::string& out);

struct Placeholder {
    size_t begin = 0;  // at "{{"
    size_t end = 0;    // after "}}"
    std::string_view key;
};
std::vector<Placeholder> FindPlaceholders(std::string_view text);

// The paragraphs of a node, nested ones (text boxes, tables) too, in document order.
void CollectParagraphs(pugi::xml_node node, std::vector<pugi::xml_node>& out);
// The keys of the placeholders of a paragraph, as ReplaceIn finds them.
std::vector<std::string> PlaceholderKeys(pugi::xml_node paragraph);

// What a placeholder becomes: a value, or a slot (a processing instruction "<?plakon N?>" in
// its run, where text written later goes); with neither it stays as it is.
struct Fill {
    const std::string* value = nullptr;
    int slot = -1;
};
using Lookup = std::function<Fill(std::string_view key)>;
inline constexpr const char* kSlotTarget = "plakon";

// Replaces the placeholders of the paragraphs under root, even when a word processor split
// one over several runs of its paragraph. A value takes the formatting of the run the
// placeholder begins in; "\n" (or "\r\n") ends the paragraph, the rest going on in a new one
// of the same formatting, and "\t" becomes a tab. A value is text: it is never searched for
// placeholders again.
void ReplaceIn(pugi::xml_node root, const Lookup& lookup);

// The plain text of a node: its w:t texts, w:tab as "\t", w:br as "\n", paragraphs apart
// by "\n".
std::string PlainText(pugi::xml_node node);

// Readies a parsed part: every text and attribute value becomes writable as XML (a template
// may carry "&#1;", which the parser takes as it is). Null, or why the part cannot be used.
const char* PreparePart(pugi::xml_document& doc);

// The XML of a part, or of one node, as written: without the engine's marks of filled values.
std::string Serialise(pugi::xml_document& doc);
std::string Serialise(pugi::xml_node node);

}  // namespace plakon::report
