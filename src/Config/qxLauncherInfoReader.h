#pragma once
// The text of the preferences file read into a preferences object, node by node
// in a fixed order: each value is converted and checked, and only what is accepted
// is assigned; a missing node leaves the current value. Some values drive other
// parts: the chain selection, the part versions, the options record and the
// launch types.
#include <pugixml.hpp>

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
  void pvt_Parse(const String& data);
  void pvt_ReadTransferSettings();
  void pvt_ReadAutoUpdateSettings();
  void pvt_ReadTimings();
  void pvt_ReadDelays();
  void pvt_ReadChains();
  void pvt_ReadVersions();
  void pvt_ReadLanguageAndInstallMode();
  void pvt_ReadLangs();
  void pvt_ReadOptions();
  void pvt_ReadLaunchTypes();
  // A node's text; empty when absent.
  String pvt_Text(const wchar_t* location);
  // The first location's text, else (node absent) the older location's.
  String pvt_TextEither(const wchar_t* location, const wchar_t* older);
  // A timing setting within the bounds; its key joins the read timing keys when taken.
  void pvt_ReadTiming(const wchar_t* key, std::int32_t* destination, std::int32_t lower);
  // The elements refused for their size go to the preferences as the file has them,
  // each with what the preferences now write in its place.
  void pvt_KeepRefused();

  LauncherInfo& pvt_info;
  const String& pvt_path;
  pugi::xml_document pvt_document;
  RefusedNodes pvt_refused;
};

}  // namespace qx::utils
