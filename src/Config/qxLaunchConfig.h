#pragma once
// The launch types of launch.xml (plain start, safe mode, reset graphics),
// the set of them this installation supports, and the client switches and page
// list made from them. Lives inside the preferences object; callers hold the
// preferences lock.
#include <boost/property_tree/ptree_fwd.hpp>
#include <map>
#include <set>
#include <vector>

#include "Base/qxString.h"

namespace qx {

class LaunchConfig {
 public:
  using NameSet = std::set<String>;

  struct LAUNCH_TYPE {
    String name;
    String command;  // the client switch without its dash; empty adds none
    bool selectable = false;
    bool isDefault = false;  // always supported, always switched on
  };

  struct LAUNCH_TYPES {
    std::map<String, LAUNCH_TYPE> types;  // a name declared twice keeps its first record
    std::vector<String> order;            // declaration order, duplicates kept
  };

  LaunchConfig() = default;

  // The file at the path (when given and readable), else the built-in launch.xml.
  void Load(const String& path);
  static void LoadResourceXml(const String& name, boost::property_tree::wptree& tree);
  void ParseLaunchXml(const boost::property_tree::wptree& tree);
  void Reset();

  LAUNCH_TYPE GetType(const String& name) const;
  void SetSupportedTypes(const NameSet& requested);
  // "name;name" in declaration order, for the preferences file.
  String GetSupportedTypesText() const;
  // "-cmd -cmd" for the chosen and the default types among the supported ones.
  String BuildCommandLine(const NameSet& chosen) const;
  // The selectable supported types with their localized texts, as compact JSON.
  String GetPageList() const;

  // The most specific text id "<base>_<suffix>" that the localized texts hold,
  // the suffixes built from the parts (without "_", upper-cased, longest
  // first); empty when none exists.
  static String FindDescriptionKey(const wchar_t* base, const std::vector<String>& parts);
  static String GetHeadingKey(const String& type);
  static String GetParagraphKey(const String& type);

  const LAUNCH_TYPES& GetDeclared() const { return pvt_declared; }
  const NameSet& GetSupported() const { return pvt_supported; }

 private:
  LAUNCH_TYPES pvt_declared;
  NameSet pvt_supported;
};

}  // namespace qx
