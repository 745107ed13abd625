#pragma once
// Version texts as the update service and the preferences compare them.
#include "Base/qxString.h"

class UpdateVersionText {
 public:
  // A text beginning "0.unknown" (any letter case) becomes "unknown"; for the part
  // "content" a "major.minor" text loses its leading zeros ("007.12" -> "7.12",
  // "000.5" -> "0.5"); for every other part a five-digit build "ABBCC.D" becomes
  // "A.B.C.D" with one leading zero taken from B and from C ("10203.456" ->
  // "1.2.3.456"). Any other text, and any failure, gives the version unchanged.
  static qx::String Normalize(const qx::String& part, const qx::String& version);
};
