#pragma once
// The launcher's command line split into options ("-name", as written) and the
// values that follow each of them. Parsed once at start-up, read afterwards.
#include <cstddef>
#include <map>
#include <set>
#include <vector>

#include "Base/qxString.h"

namespace qx::utils {

class CommandLine {
 public:
  explicit CommandLine(const wchar_t* text = nullptr);
  ~CommandLine() = default;

  // Replaces the content; the number of distinct options.
  int Parse(const wchar_t* text);
  bool HasOption(const wchar_t* name) const;
  // The value, or null when the option is absent or the index not below its count.
  const wchar_t* GetValue(const wchar_t* name, std::size_t index) const;
  std::size_t GetValueCount(const wchar_t* name) const;
  std::set<String> GetOptionNames() const;

 private:
  std::map<String, std::vector<String>> pvt_options;
};

// An option name: starts with "-" and its second character is no decimal digit
// (so "-5" is a value and "-" alone is an option).
bool IsOptionSwitch(const wchar_t* token);

}  // namespace qx::utils
