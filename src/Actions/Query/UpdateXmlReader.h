#pragma once
// Reads the update service's answer (update.xml) into a patch description. The
// reader is given everything it depends on: the same document with the same
// settings reads the same, whatever the preferences say, and it logs nothing.
#include <optional>
#include <vector>

#include "Actions/Run/PatchInfo.h"
#include "Base/qxString.h"
#include "Config/qxLauncherInfo.h"

class UpdateXmlReader {
 public:
  struct Settings {
    // A volume without a torrent cannot be fetched by BitTorrent alone; over HTTP
    // alone every volume is fetched over HTTP.
    TRANSPORT_TYPE transport = TRANSPORT_COMBINED;
    // The selected chain's parts: the description is up to date when all are latest.
    std::vector<qx::String> chain;
    // Pass the versions through UpdateVersionText::Normalize with the answer's target.
    bool normalize = false;
  };

  struct Result {
    std::optional<qx::PatchInfo> info;  // absent when the document cannot be used
    qx::String failure;                 // why it cannot; empty when it can
  };

  static Result Read(const qx::String& text, const Settings& settings);
};
