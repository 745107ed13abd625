#include "Config/qxXmlNodeReaders.h"

namespace qx::utils {

bool ReadXmlNodeList(const pugi::xml_node& document, const String& location, const String& path,
                     std::list<String>* destination, NodeValidator<String> validator) {
  pugi::xpath_node_set nodes;
  try {
    nodes = document.select_nodes(location.ToUtf8().c_str());
  } catch (const pugi::xpath_exception&) {
    return false;
  }
  nodes.sort();
  std::list<String> values;
  for (const pugi::xpath_node& found : nodes) {
    std::optional<String> value = ConvertXmlNode<String>(found.node(), path, validator);
    if (value) values.push_back(std::move(*value));
  }
  if (values.empty()) return false;
  *destination = std::move(values);
  return true;
}

}  // namespace qx::utils
