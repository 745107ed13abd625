/*
 * Measures nesting by jumping from one '<' to the next and keeping a single counter of open
 * elements, so the check itself needs no stack per level. Each kind of markup is recognised by its
 * first characters and skipped to its own end, which keeps a '<' inside a comment, CDATA section
 * or quoted value from counting. One template serves narrow and wide text.
 */
#include "Config/qxXmlDepth.h"

#include <string>

namespace qx::utils {
namespace {

template <typename Ch>
bool StartsWith(std::basic_string_view<Ch> text, std::size_t at, const char* prefix) {
  for (std::size_t i = 0; prefix[i]; ++i) {
    if (at + i >= text.size() || text[at + i] != static_cast<Ch>(prefix[i])) return false;
  }
  return true;
}

// The position just past the end marker, or the text's end when there is none.
template <typename Ch>
std::size_t SkipPast(std::basic_string_view<Ch> text, std::size_t from, const char* marker) {
  const std::basic_string<Ch> end(marker, marker + std::char_traits<char>::length(marker));
  // Callers start past the opening characters, so the dashes of "<!-->" are not taken for the
  // comment's end as well.
  const std::size_t found = text.find(end, from);
  return found == std::basic_string_view<Ch>::npos ? text.size() : found + end.size();
}

// The position of the tag's closing '>' (quoted attribute values may hold one),
// or the text's end. Brackets count for the document type's internal subset.
template <typename Ch>
std::size_t TagEnd(std::basic_string_view<Ch> text, std::size_t from) {
  // Holds the quote that opened the value, so the other kind inside it is plain text; 0 outside
  // values.
  Ch quote = 0;
  std::size_t brackets = 0;
  for (std::size_t i = from; i < text.size(); ++i) {
    const Ch c = text[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == Ch('"') || c == Ch('\'')) {
      quote = c;
    } else if (c == Ch('[')) {
      // In <!DOCTYPE a [<!ELEMENT b ANY>]> the first '>' is met at bracket count 1 and passed
      // over.
      ++brackets;
    } else if (c == Ch(']') && brackets > 0) {
      --brackets;
    } else if (c == Ch('>') && brackets == 0) {
      return i;
    }
  }
  return text.size();
}

template <typename Ch>
bool DepthAcceptable(std::basic_string_view<Ch> text) {
  std::size_t depth = 0;
  std::size_t at = text.find(Ch('<'));
  while (at < text.size()) {
    // Comments and CDATA must be tested before the plain "<!", which matches them too and would
    // end them at the wrong '>'.
    if (StartsWith(text, at, "<!--")) {
      at = SkipPast(text, at + 4, "-->");
    } else if (StartsWith(text, at, "<![CDATA[")) {
      at = SkipPast(text, at + 9, "]]>");
    } else if (StartsWith(text, at, "<?")) {
      at = SkipPast(text, at + 2, "?>");
    } else if (StartsWith(text, at, "<!")) {
      at = TagEnd(text, at + 2);
    } else if (StartsWith(text, at, "</")) {
      // A stray closing tag must not wrap the unsigned counter.
      if (depth > 0) --depth;
      at = TagEnd(text, at + 2);
    } else {
      const std::size_t end = TagEnd(text, at + 1);
      const bool empty = end < text.size() && text[end - 1] == Ch('/');
      // The 256th open level passes, the 257th fails; an empty element leaves the counter alone.
      if (!empty && ++depth > kMaxXmlDepth) return false;
      at = end;
    }
    at = text.find(Ch('<'), at);
  }
  return true;
}

}  // namespace

bool IsXmlDepthAcceptable(std::string_view text) { return DepthAcceptable(text); }

bool IsXmlDepthAcceptable(std::wstring_view text) { return DepthAcceptable(text); }

}  // namespace qx::utils
