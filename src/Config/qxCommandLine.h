#pragma once
// The launcher's arguments sorted into options ("-name", as written) and the values
// that follow each of them. Parsed once at start-up, read afterwards. The arguments
// stay the words the program was given: a value is never split again, so quotes or
// blanks inside it cannot make another option.
#include <cstddef>
#include <map>
#include <set>
#include <vector>

#include "Base/qxString.h"

namespace qx::utils {

class CommandLine {
 public:
  CommandLine() = default;
  // The program's arguments, the program's own path not among them.
  explicit CommandLine(const std::vector<String>& arguments);
  ~CommandLine() = default;

  // Replaces the content; the number of distinct options. An argument that is an
  // option name starts that option; any other is a value of the option before it, or
  // dropped when no option came yet.
  int Parse(const std::vector<String>& arguments);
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
