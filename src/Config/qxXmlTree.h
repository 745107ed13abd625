#pragma once
// Reading the embedded XML descriptions (chains.xml, launch.xml) into wide
// property trees, from the program's resources or from a file given instead.
#include <boost/property_tree/ptree.hpp>
#include <functional>

#include "Base/qxString.h"

namespace qx::utils {

// The "HTM" resource of that name, decoded from UTF-8 and read with white space
// trimmed. Throws std::range_error "Can't find resource "<name>"" when there is
// none, std::logic_error for text that is not UTF-8, and the XML reader's
// error for a malformed document.
void ReadXmlResource(const String& name, boost::property_tree::wptree& tree);

// A file read the same way; a file that cannot be read throws the XML reader's
// error "cannot open file". Bytes that are not UTF-8 become U+FFFD, so names in
// plain ASCII always survive.
void ReadXmlFile(const String& path, boost::property_tree::wptree& tree);

// The text of an exception as wide text, for log lines.
String ExceptionText(const std::exception& e);

// Runs the reading of a file the user named in place of a built-in
// description. True when it went through; otherwise the failure is logged as a
// warning ("Error while reading <path> : <text>") and the caller falls back.
bool TryReadCustomFile(const String& path, const std::function<void()>& read);

}  // namespace qx::utils
