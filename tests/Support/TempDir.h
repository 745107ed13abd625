#pragma once
// A fresh folder under the system's temporary folder, removed with everything in it.
#include <chrono>
#include <filesystem>
#include <string>

#include "Support/ScopedVariable.h"

namespace qx::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return pvt_path; }
  // The folder or a file in it as wide text.
  std::wstring Wide(const std::string& name = {}) const;
  // Writes a file with the given bytes and returns its wide path.
  std::wstring WriteFile(const std::string& name, const std::string& bytes) const;
  std::string ReadFile(const std::string& name) const;
  // Reads a file that another process is about to write, once it is there (empty when
  // it does not come in time).
  std::string WaitForFile(const std::string& name, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

 private:
  std::filesystem::path pvt_path;
};

// While it lives, the temporary folders of the processes started from this one (a
// death test's child, which ends with _Exit and never removes its own) are made
// inside a folder of this process's, which goes with it. The system's temporary
// folder setting is restored after.
class TempRootForChildren {
 public:
  TempRootForChildren() : pvt_tmpdir("TMPDIR", pvt_root.Path().c_str()) {}

 private:
  TempDir pvt_root;
  ScopedVariable pvt_tmpdir;  // put back before the root goes
};

}  // namespace qx::test
