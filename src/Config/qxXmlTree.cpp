/*
 * Loads XML from a resource or a file into a wide property tree. Both readers fetch bytes, decode
 * them to wide text and hand that to ParseText, which checks the depth and parses.
 * TryReadCustomFile wraps a caller's read and turns its exceptions into a log line and false.
 */
#include "Config/qxXmlTree.h"

#include <boost/property_tree/xml_parser.hpp>
#include <sstream>
#include <stdexcept>

#include "Base/qxLog.h"
#include "Base/qxResources.h"
#include "Base/qxTextHelpers.h"
#include "Base/qxWideToAnsi.h"
#include "Config/qxDocumentBytes.h"
#include "Config/qxXmlDepth.h"
#include "Platform/Text.h"

namespace qx::utils {
namespace {

// Parses the text; errors name the source instead of an unnamed stream.
void ParseText(std::wstring text, const std::string& source, boost::property_tree::wptree& tree) {
  // The byte order mark is not markup, so it goes before the text is checked and parsed.
  if (!text.empty() && text.front() == L'\uFEFF') text.erase(0, 1);
  // Must precede read_xml, which recurses per level. The error has the same type as a malformed
  // document's, so callers handle both alike; 0 stands for no particular line.
  if (!IsXmlDepthAcceptable(text)) {
    throw boost::property_tree::xml_parser::xml_parser_error("elements nested too deeply", source, 0);
  }
  std::wistringstream stream(text);
  try {
    boost::property_tree::read_xml(stream, tree, boost::property_tree::xml_parser::trim_whitespace);
  } catch (const boost::property_tree::xml_parser::xml_parser_error& e) {
    // message() is the bare text, without the file and line that what() adds, so the new error
    // names its place once.
    throw boost::property_tree::xml_parser::xml_parser_error(e.message(), source, e.line());
  }
}

}  // namespace

void ReadXmlResource(const String& name, boost::property_tree::wptree& tree) {
  const auto bytes = FindResource(L"HTM", name);
  if (!bytes) throw std::range_error(WideToAnsi(String::Format(L"Can't find resource \"%s\"", name)));
  ParseText(DecodeUtf8(std::string(*bytes)), WideToAnsi(name), tree);
}

void ReadXmlFile(const String& path, boost::property_tree::wptree& tree) {
  std::string bytes;
  if (!ReadDocumentBytes(path, bytes)) {
    throw boost::property_tree::xml_parser::xml_parser_error("cannot open file", WideToAnsi(path), 0);
  }
  ParseText(platform::FromUtf8(bytes), WideToAnsi(path), tree);
}

String ExceptionText(const std::exception& e) { return String(e.what()); }

bool TryReadCustomFile(const String& path, const std::function<void()>& read) {
  try {
    // Whatever the callback stored before throwing stays as it is; nothing is rolled back here.
    read();
    return true;
  } catch (const std::exception& e) {
    Log(LOG_WARNING, String::Format(L"Error while reading %s : %s", path, ExceptionText(e)));
  } catch (...) {
    Log(LOG_WARNING, String::Format(L"Unknown error while reading %s", path));
  }
  return false;
}

}  // namespace qx::utils
