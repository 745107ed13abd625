#pragma once
#include <string>

namespace qx::test {

// Makes a file or folder immutable (nothing inside a folder can be added, renamed or
// removed, even by root) while it lives; the way to make such operations fail for
// real. Ok() is false where the file system or the rights do not allow it.
class Immutable {
 public:
  explicit Immutable(const std::string& path);
  ~Immutable();
  Immutable(const Immutable&) = delete;
  Immutable& operator=(const Immutable&) = delete;

  bool Ok() const { return pvt_ok; }

 private:
  std::string pvt_path;
  bool pvt_ok = false;
};

}  // namespace qx::test
