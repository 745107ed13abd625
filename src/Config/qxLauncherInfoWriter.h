#pragma once
// The preferences file as written: the tree built from a preferences object's
// settings (the elements in the order of the rows of LauncherSettings, some only on
// their condition), and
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
  // A setting's element, when its row writes it.
  template <typename T>
  void pvt_WriteSetting(boost::property_tree::wptree& info, const wchar_t* key, const T& value,
                        columns::WrittenWhen written) const;
  // The elements.
  void pvt_WriteOptions(boost::property_tree::wptree& info) const;
  // Only into files that carried them, as the timing settings.
  void pvt_WriteDelays(boost::property_tree::wptree& info) const;
  void pvt_WriteVersions(boost::property_tree::wptree& info) const;
  void pvt_WriteChains(boost::property_tree::wptree& info) const;
  void pvt_WriteLaunchTypes(boost::property_tree::wptree& info) const;
  void pvt_WriteLangs(boost::property_tree::wptree& info) const;
  void pvt_WriteServiceAddresses(boost::property_tree::wptree& info) const;

  const LauncherInfo& pvt_info;
};

}  // namespace qx::utils
