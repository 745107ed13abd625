#pragma once
// Elements of the preferences file that the reader did not take for their size (a
// value longer than any real one, service addresses beyond the most that are used),
// kept as the file had them: a save writes them back instead of dropping what the
// player or the service put there. An element goes back only while its setting
// still has the value it had when the element was refused (what the writer then
// wrote in its place, or nothing); a setting given another value since is written
// with that value.
#include <boost/property_tree/ptree.hpp>
#include <optional>
#include <vector>

#include "Base/qxString.h"

namespace qx::utils {

class RefusedEntries {
 public:
  struct Entry {
    // The element's name under the root.
    String key;
    // The element as the file had it.
    boost::property_tree::wptree element;
    // What the preferences wrote for the key when the element was refused; none: nothing.
    std::optional<boost::property_tree::wptree> standIn;
    // The element before it in the file; empty when it came first.
    String after;
  };

  // Replaces an entry of the same key.
  void Keep(Entry entry);
  // Into the tree of the root's children as the preferences write them: every entry
  // whose key still has its stand-in takes the key's place (or, when the key is not
  // written, comes after the element it followed in the file, else last).
  void PutBack(boost::property_tree::wptree& info) const;

  bool IsEmpty() const { return pvt_entries.empty(); }
  const std::vector<Entry>& Entries() const { return pvt_entries; }

 private:
  std::vector<Entry> pvt_entries;
};

}  // namespace qx::utils
