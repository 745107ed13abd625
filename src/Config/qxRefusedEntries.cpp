/*
 * Remembers preference elements that were not accepted, one per key, and merges them into the tree
 * being saved wherever the setting has not changed since.
 */
#include "Config/qxRefusedEntries.h"

#include <algorithm>

namespace qx::utils {
namespace {

using boost::property_tree::wptree;

constexpr const wchar_t* kAttributes = L"<xmlattr>";

wptree::iterator FindChild(wptree& info, const String& key) {
  return std::find_if(info.begin(), info.end(), [&](const wptree::value_type& child) { return child.first == key; });
}

}  // namespace

void RefusedEntries::Keep(Entry entry) {
  // A key kept again moves to the end of the list, and PutBack works in list order.
  std::erase_if(pvt_entries, [&](const Entry& kept) { return kept.key == entry.key; });
  pvt_entries.push_back(std::move(entry));
}

void RefusedEntries::PutBack(wptree& info) const {
  for (const Entry& entry : pvt_entries) {
    const wptree::iterator written = FindChild(info, entry.key);
    const std::optional<wptree> current = written != info.end() ? std::optional<wptree>(written->second) : std::nullopt;
    if (current != entry.standIn) continue;
    if (written != info.end()) {
      written->second = entry.element;
      continue;
    }
    wptree::iterator place = info.end();
    if (entry.after.empty()) {
      const wptree::iterator attributes = FindChild(info, kAttributes);
      // A new first element goes behind the attributes node, if there is one, so that node keeps
      // its place.
      place = attributes != info.end() ? std::next(attributes) : info.begin();
    } else if (const wptree::iterator before = FindChild(info, entry.after); before != info.end()) {
      place = std::next(before);
    }
    info.insert(place, {entry.key, entry.element});
  }
}

}  // namespace qx::utils
