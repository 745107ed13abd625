#pragma once
// The content list that the page shows, as compact JSON: one entry per supported
// chain and one per intermediate state of the selected chain, which one is ready
// to play and which one is being installed, the logo overlay, and their texts.
#include <boost/property_tree/ptree_fwd.hpp>
#include <vector>

#include "Config/qxContent.h"

namespace qx {

class ContentList {
 public:
  explicit ContentList(const Content& content) : pvt_content(content) {}

  String Build() const;
  std::vector<Content::CONTENT_TYPE_INFO> BuildContentTypes(const Content::SUPPORTED_CHAINS& supported) const;
  // The key of the entry ready to play now; empty when none.
  String GetActiveContentType() const;
  // The key of the entry being installed; empty when the selected chain is complete.
  String GetSwitchToContentType() const;

 private:
  void pvt_AddSubchains(std::vector<Content::CONTENT_TYPE_INFO>& entries) const;
  void pvt_AddLogoOverlay(boost::property_tree::wptree& content) const;
  void pvt_AddEntries(boost::property_tree::wptree& content) const;

  const Content& pvt_content;
};

}  // namespace qx
