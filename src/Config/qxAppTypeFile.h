#pragma once
// app_type.xml, through which the game client learns what is installed: the app
// type reached and the target the launcher works towards. Read by its bare name
// from the current folder (the launcher's folder from start-up on); written whole
// into the launcher's folder under the file lock.
#include "Config/qxContent.h"

namespace qx {

class AppTypeFile {
 public:
  // Where the file is written: the launcher's folder with the long-path prefix.
  static String Path();
  // Empties the state once the document parsed, then fills it from the children of
  // "protocol" (the last of each name wins). Throws on a read or structure error.
  static void Read(Content::APP_TYPE_STATE& state);
  // Replaces the file; throws what the file operations throw.
  static void Write(const String& appType, const String& switchTo);
};

}  // namespace qx
