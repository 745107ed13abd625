#pragma once
// The home folder the password database records for the user the tests run as: where
// the launcher's files go when the environment names no home.
#include <pwd.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace qx::test {

inline std::string PasswordDatabaseHome() {
  std::vector<char> buffer(1 << 16);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return {};
  return found->pw_dir;
}

}  // namespace qx::test
