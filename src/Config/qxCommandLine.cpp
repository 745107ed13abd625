#include "Config/qxCommandLine.h"

#include <cwctype>
#include <string_view>

namespace qx::utils {

CommandLine::CommandLine(const wchar_t* text) {
  if (text) Parse(text);
}

int CommandLine::Parse(const wchar_t* text) {
  pvt_options.clear();
  if (!text) return 0;
  const std::wstring_view line(text);
  String current;
  std::size_t at = line.find_first_not_of(L' ');
  while (at != std::wstring_view::npos) {
    String token;
    bool quoted = false;
    std::size_t next;
    if (line[at] == L'"') {
      const std::size_t close = line.find(L'"', at + 1);
      quoted = true;
      if (close == std::wstring_view::npos) {
        token.assign(line.substr(at + 1));
        next = std::wstring_view::npos;
      } else {
        token.assign(line.substr(at + 1, close - at - 1));
        next = close + 1;
      }
    } else {
      const std::size_t end = line.find(L' ', at);
      token.assign(line.substr(at, end == std::wstring_view::npos ? std::wstring_view::npos : end - at));
      next = end;
    }
    // A quoted token is always a value; its quotes go, so that a path with
    // blanks can be opened as it stands.
    if (!quoted && IsOptionSwitch(token)) {
      current = token;
      pvt_options.try_emplace(current);
    } else if (const auto it = pvt_options.find(current); it != pvt_options.end()) {
      it->second.push_back(token);
    }
    at = next == std::wstring_view::npos ? next : line.find_first_not_of(L' ', next);
  }
  return static_cast<int>(pvt_options.size());
}

bool CommandLine::HasOption(const wchar_t* name) const { return name && pvt_options.count(String(name)) != 0; }

const wchar_t* CommandLine::GetValue(const wchar_t* name, std::size_t index) const {
  if (!name) return nullptr;
  const auto it = pvt_options.find(String(name));
  if (it == pvt_options.end() || index >= it->second.size()) return nullptr;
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
  return !std::iswdigit(static_cast<std::wint_t>(token[1]));
}

}  // namespace qx::utils
