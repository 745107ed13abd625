#pragma once
// Typed readers of the preferences document: each selects the node at a
// location, converts its trimmed text to the destination's type, lets an
// optional validator accept or drop the value and writes the destination only
// when it is accepted. A text that does not convert is logged as a warning; a
// value the validator refuses is dropped without a word. A text longer than
// kLongestValue (and an item beyond the most a list takes) is not taken either:
// it is said in the log and on standard error, and handed to the caller's list of
// refused nodes, so that the file can keep it.
#include <functional>
#include <list>
#include <optional>
#include <pugixml.hpp>
#include <type_traits>
#include <vector>

#include "Base/qxLog.h"
#include "Base/qxString.h"
#include "Config/qxLauncherInfoValues.h"
#include "Config/qxValueBounds.h"
#include "Config/qxWindowScaling.h"

namespace qx::utils {

template <typename T>
using NodeValidator = std::function<bool(const T&)>;

// The nodes a reader did not take for their size, in the order it met them.
using RefusedNodes = std::vector<pugi::xml_node>;

template <typename T>
bool IsInRange(const T& value, const T& lower, const T& upper) {
  return !(value < lower) && !(upper < value);
}

template <typename T>
bool IsOneOf(const T& value, std::vector<T> allowed) {
  for (const T& entry : allowed) {
    if (entry == value) return true;
  }
  return false;
}

namespace detail {

// Throws for a text that the type does not accept.
template <typename T>
T ConvertNodeText(const String& text) {
  if constexpr (std::is_same_v<T, String>) {
    return VariantToString(text);
  } else if constexpr (std::is_same_v<T, bool>) {
    return VariantToBool(text);
  } else if constexpr (std::is_same_v<T, WINDOW_SCALING>) {
    return ParseScaleSetting(text);
  } else {
    // 32-bit integers and enumerations; an unsigned destination takes the bit pattern.
    static_assert(std::is_enum_v<T> || std::is_integral_v<T>);
    return static_cast<T>(VariantToInt(text));
  }
}

// The first node at the location; none for a location that selects nothing or is no path.
inline pugi::xml_node SelectNode(const pugi::xml_node& document, const String& location) {
  try {
    return document.select_node(location.ToUtf8().c_str()).node();
  } catch (const pugi::xpath_exception&) {
    return pugi::xml_node();
  }
}

}  // namespace detail

template <typename T>
std::optional<T> ConvertXmlNode(const pugi::xml_node& node, const String& path, NodeValidator<T> validator,
                                RefusedNodes* refused = nullptr) {
  std::optional<T> value;
  String text;
  if (!GetXmlNodeText(node, text)) return value;
  if (text.size() > kLongestValue) {
    LogAndSay(LOG_WARNING, String::Format(L"Node %s in %s is longer than %d characters (%d): not used, and kept in "
                                          L"the file as it is",
                                          GetXmlNodePath(node), path, kLongestValue, text.size()));
    if (refused != nullptr) refused->push_back(node);
    return value;
  }
  try {
    value = detail::ConvertNodeText<T>(text);
  } catch (...) {
    Log(LOG_WARNING, String::Format(L"Node %s has not a correct type in %s", GetXmlNodePath(node), path));
    value.reset();
  }
  if (value && validator && !validator(*value)) value.reset();
  return value;
}

template <typename T>
bool ReadXmlNodeValue(const pugi::xml_node& document, const String& location, const String& path, T* destination,
                      NodeValidator<T> validator = {}, RefusedNodes* refused = nullptr) {
  const pugi::xml_node node = detail::SelectNode(document, location);
  if (!node) return false;
  const std::optional<T> value = ConvertXmlNode<T>(node, path, std::move(validator), refused);
  if (value) *destination = *value;
  return value.has_value();
}

template <typename T>
bool ReadXmlNodeValueInRange(const pugi::xml_node& document, const String& location, const String& path, T* destination,
                             T lower, T upper, RefusedNodes* refused = nullptr) {
  return ReadXmlNodeValue<T>(
      document, location, path, destination, [lower, upper](const T& value) { return IsInRange(value, lower, upper); },
      refused);
}

template <typename T>
bool ReadXmlNodeValueOneOf(const pugi::xml_node& document, const String& location, const String& path, T* destination,
                           std::vector<T> allowed, RefusedNodes* refused = nullptr) {
  return ReadXmlNodeValue<T>(
      document, location, path, destination, [allowed](const T& value) { return IsOneOf(value, allowed); }, refused);
}

// The nodes at the location, in document order, up to the most given (a warning
// says how many more were left); the destination is replaced only when at least
// one value was taken.
bool ReadXmlNodeList(const pugi::xml_node& document, const String& location, const String& path,
                     std::list<String>* destination, std::size_t most, NodeValidator<String> validator = {},
                     RefusedNodes* refused = nullptr);

}  // namespace qx::utils
