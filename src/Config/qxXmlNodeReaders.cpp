#include "Config/qxXmlNodeReaders.h"

namespace qx::utils {

bool ReadXmlNodeList(const pugi::xml_node& document, const String& location, const String& path,
                     std::list<String>* destination, std::size_t most, NodeValidator<String> validator) {
  pugi::xpath_node_set nodes;
  try {
    nodes = document.select_nodes(location.ToUtf8().c_str());
  } catch (const pugi::xpath_exception&) {
    return false;
  }
  nodes.sort();
  if (nodes.size() > most) {
    Log(LOG_WARNING, String::Format(L"Node %s in %s has %d items: the first %d are used, the other %d ignored",
                                    location, path, nodes.size(), most, nodes.size() - most));
  }
  std::list<String> values;
  for (std::size_t i = 0; i < nodes.size() && i < most; ++i) {
    std::optional<String> value = ConvertXmlNode<String>(nodes[i].node(), path, validator);
    if (value) values.push_back(std::move(*value));
  }
  if (values.empty()) return false;
  *destination = std::move(values);
  return true;
}

}  // namespace qx::utils
