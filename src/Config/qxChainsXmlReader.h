#pragma once
// chains.xml's tree turned into the game description: the part, app type and
// target declarations first, then the chains that refer to them. A missing
// section or required attribute throws the tree's path error; every other
// inconsistency is logged and the reading goes on.
#include <boost/property_tree/ptree.hpp>
#include <map>

#include "Config/qxContent.h"

namespace qx {

class ChainsXmlReader {
 public:
  explicit ChainsXmlReader(const boost::property_tree::wptree& document) : pvt_document(document) {}

  // The whole description; call once.
  Content::CHAINS_PROTOCOL Read();

 private:
  void pvt_ReadParts();
  void pvt_ReadAppTypes();
  void pvt_ReadTargets();
  void pvt_ReadChain(const boost::property_tree::wptree& node);
  Content::CHAIN_PART_INFO pvt_ReadChainPart(const String& chain, const boost::property_tree::wptree& node);
  // The part's app type attribute (and its install-mode one) by their declarations.
  void pvt_ReadPartAppTypes(const String& chain, const boost::property_tree::wptree& node,
                            Content::CHAIN_PART_INFO& part);
  void pvt_CheckDefaults() const;

  const boost::property_tree::wptree& pvt_document;
  Content::CHAINS_PROTOCOL pvt_protocol;
  std::map<String, Content::DECL_INFO> pvt_parts;
  std::map<String, Content::TARGET_INFO> pvt_appTypes;
  std::map<String, Content::TARGET_INFO> pvt_targets;
};

}  // namespace qx
