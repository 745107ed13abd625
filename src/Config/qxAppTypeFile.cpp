#include "Config/qxAppTypeFile.h"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <sstream>
#include <stdexcept>

#include "Base/qxFileOps.h"
#include "Base/qxLog.h"
#include "Base/qxPathVariables.h"
#include "Config/qxInfoFileLock.h"
#include "Config/qxXmlTree.h"

namespace qx {
namespace {

using boost::property_tree::wptree;

constexpr const wchar_t* kAppTypeFile = utils::kAppTypeFileName;

// The document with CR LF line ends, as a text-mode file gets them.
std::string AppTypeDocument(const String& appType, const String& switchTo) {
  wptree tree;
  wptree& protocol = tree.add_child(L"protocol", wptree());
  protocol.add(L"<xmlattr>.name", L"app_type");
  protocol.add(L"<xmlattr>.version", L"3.0");
  protocol.push_back({L"app_type", wptree(appType)});
  protocol.push_back({L"switch_to_type", wptree(switchTo)});
  std::wostringstream stream;
  boost::property_tree::write_xml(stream, tree,
                                  boost::property_tree::xml_writer_make_settings<std::wstring>(L' ', 4, L"utf-8"));
  if (!stream) throw std::runtime_error("Cannot write the app type document");
  String text;
  for (wchar_t c : stream.str()) {
    if (c == L'\n') text.push_back(L'\r');
    text.push_back(c);
  }
  return text.ToUtf8();
}

}  // namespace

String AppTypeFile::Path() {
  return utils::JoinPath(utils::PathVariables::Instance().GetWorkingDirUnc(), kAppTypeFile);
}

void AppTypeFile::Read(Content::APP_TYPE_STATE& state) {
  wptree tree;
  utils::ReadXmlFile(kAppTypeFile, tree);
  state = Content::APP_TYPE_STATE();
  for (const auto& [tag, node] : tree.get_child(L"protocol")) {
    if (tag == L"app_type") {
      state.activeAppType = String(node.data());
      if (node.data().empty()) Log(LOG_WARNING, String::Format(L"Empty value of app_type found in %s", kAppTypeFile));
    } else if (tag == L"switch_to_type") {
      state.switchToAppType = String(node.data());
    }
  }
}

void AppTypeFile::Write(const String& appType, const String& switchTo) {
  const std::string bytes = AppTypeDocument(appType, switchTo);
  // The file is replaced whole (never deleted first), so a reader or a crash meets
  // the old or the new file. No retry runs here: its waits would keep the
  // preferences lock, which the caller holds, for seconds.
  const utils::InfoFileLock fileLock;
  utils::WriteFileSafe(Path(), bytes.data(), static_cast<unsigned long>(bytes.size()));
}

}  // namespace qx
