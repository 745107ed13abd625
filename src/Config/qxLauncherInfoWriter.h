#pragma once
// The preferences file as written: the tree built from a preferences object's
// settings (the elements in their fixed order, some only on their condition), and
// the tree turned into UTF-8 text with CR LF line ends and written whole under
// the file lock.
#include <boost/property_tree/ptree.hpp>

#include "Config/qxLauncherInfo.h"

namespace qx::utils {

class LauncherInfoWriter {
 public:
  explicit LauncherInfoWriter(const LauncherInfo& info) : pvt_info(info) {}

  // The whole file: the settings, with the elements the reader refused put back.
  boost::property_tree::wptree BuildTree() const;
  // The root's children as the settings alone give them.
  boost::property_tree::wptree BuildSettingsTree() const;
  // Throws qx::SysException when the file cannot be written.
  static void WriteFile(const String& path, const boost::property_tree::wptree& tree);

 private:
  void pvt_AddTransferSettings(boost::property_tree::wptree& info) const;
  // The timing settings go back only into files that carried them.
  void pvt_AddTimings(boost::property_tree::wptree& info) const;
  void pvt_AddContent(boost::property_tree::wptree& info) const;
  void pvt_AddLanguageAndServices(boost::property_tree::wptree& info) const;

  const LauncherInfo& pvt_info;
};

}  // namespace qx::utils
