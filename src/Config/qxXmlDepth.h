#pragma once
// How deeply the elements of an XML text nest, measured in one pass without
// recursion. The XML readers the launcher uses (the property-tree reader while it
// parses, the walks over a parsed tree, copying and destroying a tree) recurse
// once per level, so a file nested deeply enough overflows the stack; every
// reader asks here first and treats a deeper text as unreadable.
#include <cstddef>
#include <string_view>

namespace qx::utils {

// The launcher's own files nest a few levels (the preferences three, chains.xml
// four); 256 leaves room for any hand-edited or future file while a walk of that
// depth takes a few tens of kilobytes of stack, far below the smallest stack a
// reader runs on.
inline constexpr std::size_t kMaxXmlDepth = 256;

// False when an element of the text lies deeper than kMaxXmlDepth. Markup that
// opens no element (comments, CDATA sections, processing instructions, the
// document type, empty-element tags) is skipped; the text need not be well formed.
bool IsXmlDepthAcceptable(std::string_view text);
bool IsXmlDepthAcceptable(std::wstring_view text);

}  // namespace qx::utils
