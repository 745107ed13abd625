/*
 * Groups the program's arguments by option name in one map, which Parse rebuilds and the other
 * methods only read. Names are matched exactly, with their leading dash.
 */
#include "Config/qxCommandLine.h"

#include <cwctype>

namespace qx::utils {

CommandLine::CommandLine(const std::vector<String>& arguments) { Parse(arguments); }

int CommandLine::Parse(const std::vector<String>& arguments) {
  pvt_options.clear();
  String current;
  for (const String& argument : arguments) {
    if (IsOptionSwitch(argument)) {
      current = argument;
      // try_emplace keeps the values of a repeated option: "-a 1 -b -a 2" gives -a the values 1
      // and 2, -b none, and the result 2.
      pvt_options.try_emplace(current);
    } else if (const auto it = pvt_options.find(current); it != pvt_options.end()) {
      it->second.push_back(argument);
    }
  }
  return static_cast<int>(pvt_options.size());
}

bool CommandLine::HasOption(const wchar_t* name) const { return name && pvt_options.count(String(name)) != 0; }

const wchar_t* CommandLine::GetValue(const wchar_t* name, std::size_t index) const {
  if (!name) return nullptr;
  const auto it = pvt_options.find(String(name));
  if (it == pvt_options.end() || index >= it->second.size()) return nullptr;
  // The pointer refers to the stored string, so the next Parse or the object's end invalidates it.
  return it->second[index].c_str();
}

std::size_t CommandLine::GetValueCount(const wchar_t* name) const {
  if (!name) return 0;
  const auto it = pvt_options.find(String(name));
  return it == pvt_options.end() ? 0 : it->second.size();
}

std::set<String> CommandLine::GetOptionNames() const {
  std::set<String> names;
  for (const auto& [name, values] : pvt_options) names.insert(name);
  return names;
}

bool IsOptionSwitch(const wchar_t* token) {
  if (!token || token[0] != L'-') return false;
  // For "-" alone this tests the terminating null, which is no digit.
  return !std::iswdigit(static_cast<std::wint_t>(token[1]));
}

}  // namespace qx::utils
