#pragma once
// The kinds of an update run's events by name ("PartStarted"), for tests to compare
// what a run emitted and to print it when it differs.
#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <typeinfo>
#include <variant>
#include <vector>

#include "Actions/Run/UpdateEvent.h"

namespace qx::test {

template <typename Kind>
std::string KindName() {
  int status = 0;
  const std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(typeid(Kind).name(), nullptr, nullptr, &status), std::free);
  std::string name = status == 0 && demangled ? demangled.get() : typeid(Kind).name();
  const std::string prefix = "event::";
  if (name.rfind(prefix, 0) == 0) name.erase(0, prefix.size());
  return name;
}

inline std::string KindName(const UpdateEvent& event) {
  return std::visit([](const auto& kind) { return KindName<std::decay_t<decltype(kind)>>(); }, event);
}

template <typename... Kinds>
std::vector<std::string> KindNames() {
  return {KindName<Kinds>()...};
}

}  // namespace qx::test
