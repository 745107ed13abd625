#pragma once
// The choice of the chains an installation uses: the game description narrowed
// to the chains the preferences request (else its default chain), and the chain
// to select among them, by the requested target, then by what app_type.xml
// recorded, then the first supported one.
#include "Config/qxContent.h"

namespace qx {

class ChainSelection {
 public:
  // A quiet selection leaves out the messages about app_type.xml's values and
  // the final "Restored selected chain" line (the first reset of a fresh object).
  ChainSelection(const Content::CHAINS_PROTOCOL& protocol, const Content::APP_TYPE_STATE& recorded, bool quiet)
      : pvt_protocol(protocol), pvt_recorded(recorded), pvt_quiet(quiet) {}

  // Warns about requested names the description does not declare.
  Content::SUPPORTED_CHAINS Narrow(const Content::StringSet& requested) const;
  // The chain to select from the content's supported chains; empty when none fits.
  String Choose(const Content& content, const String& requestedTarget) const;

 private:
  void pvt_AddSupported(const String& chain, Content::SUPPORTED_CHAINS& supported, Content::StringSet& used) const;
  void pvt_WarnUnknown(const Content::StringSet& requested, const Content::SUPPORTED_CHAINS& supported) const;
  // A recorded app type's chain, with its warning when none fits.
  String pvt_ChainForRecorded(const Content& content, const String& appType, const wchar_t* tag) const;

  const Content::CHAINS_PROTOCOL& pvt_protocol;
  const Content::APP_TYPE_STATE& pvt_recorded;
  bool pvt_quiet;
};

}  // namespace qx
