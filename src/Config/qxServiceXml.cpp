/*
 * Reads a patch's list of files to delete and reduces it to entries that stay inside the game
 * folder. Load fetches the text, lets parseConent collect the entries that are acceptable as
 * relative paths, and then checks each of them against the game folder. Both folders therefore
 * have to be set before Load is called. The accessors read whatever list the last parse left.
 */
#include "Config/qxServiceXml.h"

#include <cstring>
#include <pugixml.hpp>
#include <regex>
#include <string>

#include "Base/qxAlert.h"
#include "Base/qxLog.h"
#include "Base/qxPathVariables.h"
#include "Base/qxSafePath.h"
#include "Config/qxDocumentBytes.h"
#include "Platform/Errors.h"
#include "Platform/Text.h"

namespace qx {
namespace {

// The whole file as text: a UTF-8 byte-order mark is skipped and the rest is
// read as UTF-8. A missing, empty or unreadable file throws.
String ReadServiceText(const String& path) {
  std::string bytes;
  if (!utils::ReadDocumentBytes(path, bytes)) QX_THROW_SYS(platform::GetLastError());
  if (bytes.empty()) QX_THROW_SYS(platform::ERROR_FILE_NOT_FOUND);
  if (bytes.size() > 2 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
  return String(platform::FromUtf8(bytes));
}

std::string ElementBytes(const pugi::xml_node& node) {
  std::string text;
  // Only direct children count: "a<b>x</b>c" gives "ac".
  for (const pugi::xml_node& child : node.children()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) text += child.value();
  }
  return text;
}

String ElementText(const pugi::xml_node& node) {
  String value(ElementBytes(node).c_str());
  return value.Trim(L" \t\r\n");
}

// Whether text, read with its references left as written, refers to U+0000
// ("&#0;", "&#x00;", ...): decoded, such an entry ends at the NUL and would name
// another path.
bool RefersToNul(const std::string& raw) {
  // The zeros must run up to the semicolon, so "&#00;" matches while "&#010;", a line feed, does
  // not.
  static const std::regex kNulReference("&#(x0*|X0*|0+);");
  return std::regex_search(raw, kNulReference);
}

}  // namespace

ServiceXml::ServiceXml(const String& folder) { SetFolder(folder); }

void ServiceXml::SetFolder(const String& folder) {
  pvt_folder = folder;
  while (!pvt_folder.empty() && (pvt_folder.back() == L'\\' || pvt_folder.back() == L'/')) pvt_folder.pop_back();
}

String ServiceXml::ServiceFileName() { return String(L"_service/service.xml"); }

String ServiceXml::GetServiceFilePath() const { return utils::JoinPath(pvt_folder, ServiceFileName()); }

bool ServiceXml::Load() {
  const String path = GetServiceFilePath();
  String text;
  try {
    text = ReadServiceText(path);
  } catch (...) {
    return false;
  }
  // Cleared only once the text has been read, so a failed read keeps the old list; parseConent
  // appends, so without this a second Load would repeat entries.
  pvt_files.clear();
  if (!parseConent(text)) {
    Log(LOG_WARNING, String::Format(L"Can't parse XML content at the file: %s", ServiceFileName()));
    return false;
  }

  String gameFolder = pvt_gameFolder;
  if (gameFolder.empty()) gameFolder = utils::PathVariables::Instance().GetWorkingDirUnc();
  std::vector<String> kept;
  // With no folder to compare against nothing can be checked, so kept stays empty and every entry
  // is dropped.
  if (gameFolder.empty() && !pvt_files.empty()) {
    Log(LOG_WARNING, String::Format(L"No game folder to check the entries of %s against, all ignored", path));
  } else {
    for (const String& file : pvt_files) {
      // The parse judged each entry by itself; this check also takes the actual folder into
      // account.
      if (utils::IsInsideFolder(gameFolder, file)) {
        kept.push_back(file);
      } else {
        Log(LOG_WARNING, String::Format(L"Service file entry leaves the game folder, ignored: %s", file));
      }
    }
  }
  pvt_files = std::move(kept);

  // An empty list is still a success; false is left for a file that cannot be read or parsed.
  if (pvt_files.empty()) {
    Log(LOG_INFO, String::Format(L"Service file found(%s), but there are no files to delete", path));
  }
  return true;
}

bool ServiceXml::parseConent(const String& text) {
  try {
    const std::string bytes = text.ToUtf8();
    pugi::xml_document document;
    if (!document.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_utf8)) {
      QX_THROW_USR(L"Inner error!");
    }
    // The same document with its references undecoded, walked beside the decoded one.
    pugi::xml_document raw;
    // Only parse_escapes differs from the first parse, so both trees have the same nodes and can
    // be walked in step.
    if (!raw.load_buffer(bytes.data(), bytes.size(), pugi::parse_default & ~pugi::parse_escapes,
                         pugi::encoding_utf8)) {
      QX_THROW_USR(L"Inner error!");
    }
    const char* const kFirst = "/patch_service_info/files_to_delete/file";
    pugi::xml_node rawNode = raw.select_node(kFirst).node();
    // Both nodes advance in the loop header, so the continue for other siblings cannot put the
    // pair out of step.
    for (pugi::xml_node node = document.select_node(kFirst).node(); node;
         node = node.next_sibling(), rawNode = rawNode.next_sibling()) {
      if (node.type() != pugi::node_element || std::strcmp(node.name(), "file") != 0) continue;
      String entry = ElementText(node);
      const bool hasNul = RefersToNul(ElementBytes(rawNode));
      // Used for the log only: an entry with a NUL reference is shown as written, since its
      // decoded form would be cut short.
      const String original = hasNul ? String(ElementBytes(rawNode).c_str()) : entry;
      // Leading backslashes are dropped rather than refused: "\data\a.txt" becomes "data\a.txt",
      // and an entry of backslashes alone becomes empty.
      entry.erase(0, entry.find_first_not_of(L'\\'));
      if (!hasNul && utils::NormaliseRelativePath(entry)) {
        pvt_files.push_back(entry);
      } else {
        Log(LOG_WARNING, String::Format(L"Service file entry is no path inside the game folder, ignored: \"%s\"",
                                        original));
      }
    }
    return true;
  } catch (const Exception&) {
    return false;
  } catch (const std::exception&) {
    return false;
  }
}

String ServiceXml::GetFile(std::int32_t index) const {
  // Any index outside the list, negative ones included, gives an empty string.
  if (index < 0 || static_cast<std::size_t>(index) >= pvt_files.size()) return String();
  return pvt_files[static_cast<std::size_t>(index)];
}

}  // namespace qx
