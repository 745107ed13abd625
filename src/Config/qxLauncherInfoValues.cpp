/*
 * Turns pugixml nodes into trimmed text, converts such text to whole numbers and flags, and writes
 * log lines about settings. GetXmlNodeText reports an absent node through its result, while the
 * conversions throw on a bad value, so a caller has to handle both. The functions share no state.
 */
#include "Config/qxLauncherInfoValues.h"

#include <cstdint>
#include <cwctype>
#include <set>
#include <stdexcept>

#include "Base/AutoUpdateType.h"
#include "Base/qxLog.h"
#include "Base/qxSplitText.h"
#include "Base/qxTextHelpers.h"
#include "Config/qxLauncherSettings.h"

namespace qx::utils {
namespace {

// Goes down through nested elements in document order, so a<b>c</b>d gives acd. Comments and
// processing instructions add nothing.
void CollectText(const pugi::xml_node& node, std::string& text) {
  for (const pugi::xml_node& child : node.children()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
      text += child.value();
    } else if (child.type() == pugi::node_element) {
      CollectText(child, text);
    }
  }
}

}  // namespace

bool GetXmlNodeText(const pugi::xml_node& node, String& value) {
  if (!node) return false;
  std::string bytes;
  if (node.type() == pugi::node_element || node.type() == pugi::node_document) {
    CollectText(node, bytes);
  } else {
    bytes = node.value();
  }
  std::wstring text = String(bytes.c_str());
  const auto space = [](wchar_t c) { return std::iswspace(static_cast<wint_t>(c)) != 0; };
  // first and last bound a half-open range; text that is all white space leaves them equal, which
  // gives an empty value and still returns true.
  std::size_t first = 0;
  while (first < text.size() && space(text[first])) ++first;
  std::size_t last = text.size();
  while (last > first && space(text[last - 1])) --last;
  value = String(text.substr(first, last - first));
  return true;
}

String GetXmlNodePath(const pugi::xml_node& node) {
  String path;
  // Climbs from the node to the root, putting each name in front; a null node skips the loop and
  // gives an empty path.
  for (pugi::xml_node n = node; n; n = n.parent()) {
    const String name = n.type() == pugi::node_document ? String(L"#document") : String(n.name());
    path = path.empty() ? name : String(name + L"\\" + path);
  }
  return path;
}

String VariantToString(const String& value) { return value; }

std::int32_t VariantToInt(const String& value) {
  std::size_t pos = 0;
  const bool negative = !value.empty() && value[0] == L'-';
  if (!value.empty() && (value[0] == L'-' || value[0] == L'+')) ++pos;
  if (pos == value.size()) throw std::invalid_argument("not an integer");
  std::int64_t number = 0;
  for (; pos < value.size(); ++pos) {
    const wchar_t c = value[pos];
    if (c < L'0' || c > L'9') throw std::invalid_argument("not an integer");
    number = number * 10 + (c - L'0');
    // Checked after every digit, so a long text cannot overflow the 64-bit number. 2147483648
    // itself passes here because with a minus sign it is the lowest 32-bit value; without one the
    // check after the loop refuses it.
    if (number > 0x80000000ll) throw std::invalid_argument("integer out of range");
  }
  if (negative) number = -number;
  if (number > INT32_MAX) throw std::invalid_argument("integer out of range");
  return static_cast<std::int32_t>(number);
}

// Shares the syntax of VariantToInt, so +1 and 01 are true as well.
bool VariantToBool(const String& value) {
  switch (VariantToInt(value)) {
    case 0: return false;
    case 1: return true;
    default: throw std::runtime_error("Incorrect value");
  }
}

bool IsValidSpeedLimit(std::uint32_t bytesPerSecond) { return accepted::downloading_speed_limit(bytesPerSecond); }

void LogSpeedLimit(std::uint32_t bytesPerSecond) {
  Log(LOG_INFO, bytesPerSecond == 0
                    ? String(L"Download speed is unlimited")
                    : String(L"Download speed is explicitly limited to " + FormatSize(bytesPerSecond, L"/s")));
}

void LogAutoUpdateSettings(std::int32_t display, std::int32_t type, std::int32_t checkPeriod,
                           std::int32_t installPeriod) {
  Log(LOG_INFO, String::Format(L"Auto update settings: %s; display(%d); check period: %d sec; install period: %d sec",
                               AutoUpdateTypeToString(static_cast<std::uint32_t>(type)), display, checkPeriod,
                               installPeriod));
}

void RemoveDuplicates(std::list<String>& texts) {
  std::set<String> seen;
  for (auto it = texts.begin(); it != texts.end();) {
    // Both branches give the next position: erase returns it, since the erased iterator can no
    // longer be advanced.
    it = seen.insert(*it).second ? std::next(it) : texts.erase(it);
  }
}

}  // namespace qx::utils
