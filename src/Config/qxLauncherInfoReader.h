#pragma once
// The text of the preferences file read into a preferences object, node by node
// in a fixed order (the places of the rows of LauncherSettings): each value is
// converted and checked, and only what is accepted is assigned; a missing node
// leaves the current value. Some values drive other parts: the chain selection,
// the part versions, the options record and the launch types.
#include <pugixml.hpp>
#include <set>
#include <span>

#include "Config/qxLauncherInfo.h"
#include "Config/qxXmlNodeReaders.h"

namespace qx::utils {

class LauncherInfoReader {
 public:
  // The path is quoted in messages only.
  LauncherInfoReader(LauncherInfo& info, const String& path) : pvt_info(info), pvt_path(path) {}

  // 1 when the text was a document, whatever its nodes held; 0 when it was not or a
  // step failed (values taken before the failure stay).
  std::int32_t Read(const String& data);

 private:
  // One place of the reading: a setting, an element or a step (see LauncherSettings).
  struct Place {
    int place;
    void (*read)(LauncherInfoReader& reader);
  };
  // The places of the rows, in the order they are read.
  static std::span<const Place> pvt_Plan();

  void pvt_Parse(const String& data);
  // A setting's element, taken when its value converts and the row accepts it (the
  // older key's when the file has no element of the key).
  template <typename T, typename Accepts>
  void pvt_ReadSetting(const wchar_t* key, T* destination, const Accepts& accepts, columns::WrittenWhen written,
                       columns::ReadPlace read);
  bool pvt_Took(const wchar_t* key) const { return pvt_taken.count(key) != 0; }
  // The elements.
  void pvt_ReadOptions();
  void pvt_ReadDelays();
  void pvt_ReadVersions();
  void pvt_ReadChains();
  void pvt_ReadLaunchTypes();
  void pvt_ReadLangs();
  void pvt_ReadServiceAddresses();
  // The steps.
  void pvt_LogTheSpeedLimit();
  void pvt_CheckPeriodFromInstallPeriod();
  void pvt_LogTheAutoUpdateSettings();
  void pvt_InstallModeFromItsName();
  // A node's text; empty when absent.
  String pvt_Text(const wchar_t* location);
  // The first location's text, else (node absent) the older location's.
  String pvt_TextEither(const wchar_t* location, const wchar_t* older);
  // The elements refused for their size go to the preferences as the file has them,
  // each with what the preferences now write in its place.
  void pvt_KeepRefused();

  LauncherInfo& pvt_info;
  const String& pvt_path;
  pugi::xml_document pvt_document;
  RefusedNodes pvt_refused;
  // The keys of the settings taken from this file.
  std::set<String> pvt_taken;
};

}  // namespace qx::utils
