#pragma once
// The small helpers of the preferences reader: trimmed node texts and readable
// node paths, value conversions, the speed-limit check and the two log lines
// that report what was read.
#include <cstdint>
#include <list>
#include <pugixml.hpp>

#include "Base/qxString.h"

namespace qx::utils {

// The node's text (all its text content), trimmed of white space at both ends.
// False when there is no node.
bool GetXmlNodeText(const pugi::xml_node& node, String& value);
// The names of the node and its ancestors, the document ("#document") first,
// joined by backslashes.
String GetXmlNodePath(const pugi::xml_node& node);
String VariantToString(const String& value);
// 0 false, 1 true; other numbers throw std::runtime_error "Incorrect value", other
// texts std::invalid_argument.
bool VariantToBool(const String& value);
// A whole decimal number with an optional sign, in 32 bits; anything else throws
// std::invalid_argument (fractions and digit grouping included).
std::int32_t VariantToInt(const String& value);
// 0 (no limit) or 1024 to 999999 * 1024: what the reader takes of downloading_speed_limit.
bool IsValidSpeedLimit(std::uint32_t bytesPerSecond);
void LogSpeedLimit(std::uint32_t bytesPerSecond);
void LogAutoUpdateSettings(std::int32_t display, std::int32_t type, std::int32_t checkPeriod,
                           std::int32_t installPeriod);
// Keeps the first occurrence of every text where it is.
void RemoveDuplicates(std::list<String>& texts);

}  // namespace qx::utils
