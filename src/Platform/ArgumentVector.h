#pragma once
// The argument vector of a program to start: each wide argument as one UTF-8
// string, and the null-terminated pointer array the spawn calls take.
#include <string>
#include <vector>

#include "Platform/Text.h"

namespace qx::platform {

// The null-terminated pointer array over the texts that the exec and spawn calls
// take; it stays valid while the texts are not changed.
inline std::vector<char*> PointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// The program followed by its arguments, each as the bytes the system takes.
inline std::vector<std::string> ProgramTexts(const std::wstring& program, const std::vector<std::wstring>& arguments) {
  std::vector<std::string> texts;
  texts.reserve(arguments.size() + 1);
  texts.push_back(ToSystemBytes(program));
  for (const std::wstring& argument : arguments) texts.push_back(ToSystemBytes(argument));
  return texts;
}

class ArgumentVector {
 public:
  explicit ArgumentVector(const std::vector<std::wstring>& arguments) {
    pvt_texts.reserve(arguments.size());
    for (const std::wstring& a : arguments) pvt_texts.push_back(ToSystemBytes(a));
    for (std::string& t : pvt_texts) pvt_pointers.push_back(t.data());
    pvt_pointers.push_back(nullptr);
  }
  ArgumentVector(const ArgumentVector&) = delete;
  ArgumentVector& operator=(const ArgumentVector&) = delete;

  char* const* Get() const { return pvt_pointers.data(); }
  const std::string& operator[](std::size_t i) const { return pvt_texts[i]; }

 private:
  std::vector<std::string> pvt_texts;
  std::vector<char*> pvt_pointers;
};

}  // namespace qx::platform
