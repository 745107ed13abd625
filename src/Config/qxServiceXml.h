#pragma once
// The service file "_service/service.xml" of a patch: the files of the game
// folder that the installed patch no longer has, to be deleted.
#include <cstdint>
#include <vector>

#include "Base/qxString.h"

namespace qx {

class ServiceXml {
 public:
  explicit ServiceXml(const String& folder = String());

  // The folder that holds "_service"; trailing separators are dropped.
  void SetFolder(const String& folder);
  String GetFolder() const { return pvt_folder; }
  // The folder the entries are relative to; the named path WORKING_DIR_UNC
  // when none is set.
  void SetGameFolder(const String& folder) { pvt_gameFolder = folder; }

  static String ServiceFileName();
  String GetServiceFilePath() const;

  // Reads the service file. False without a message when it is missing, empty
  // or unreadable (the list stays as it was); false with a warning when it is
  // no XML. Entries that would leave the game folder are dropped with a warning.
  bool Load();
  // Appends the "file" entries of the XML text that are safe relative paths,
  // with "\" turned into "/". False when the text is no XML.
  bool parseConent(const String& text);

  std::uint32_t GetFileCount() const { return static_cast<std::uint32_t>(pvt_files.size()); }
  String GetFile(std::int32_t index) const;

 private:
  String pvt_folder;
  std::vector<String> pvt_files;
  String pvt_gameFolder;
};

}  // namespace qx
