#pragma once
// Shared helpers of the diff tests: the freshly built library and modules, and
// file contents that look like versions of a game file.
#include <cstdint>
#include <string>

#include "Diff/PnxdiffModule.h"
#include "Support/TempDir.h"

namespace qx::test::diff {

// The folder of libpnxdiff.so and its engine modules, with its separator.
std::wstring EngineFolder();
// A folder whose engine modules lack an entry each.
std::wstring IncompleteEngineFolder();

std::string RandomBytes(std::size_t size, std::uint32_t seed);
// data with small overwrites scattered over it and one short insertion.
std::string ScatteredEdits(std::string data, std::uint32_t seed, int edits);

// Two versions of a file in a fresh folder: old.bin of random bytes, and
// new.bin, the same with scattered edits.
struct Versions {
  Versions(std::size_t size, std::uint32_t seed, int edits = 10);
  qx::test::TempDir dir;
  std::string oldBytes;
  std::string newBytes;
  std::wstring oldPath;
  std::wstring newPath;
};

std::string ReadAll(const std::wstring& path);
void WriteAll(const std::wstring& path, const std::string& bytes);
bool Exists(const std::wstring& path);

// One diff object of the library, reached through its exported entries the
// way the launcher reaches it, with the engine folder set to the build's.
class Library {
 public:
  Library();
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  static const pnxdiff::PnxdiffModule& Module();
  pnxdiff::pnxdiffInterface* operator->() const { return pvt_object; }
  pnxdiff::pnxdiffInterface* Get() const { return pvt_object; }
  // The text of a code, asked for as callers do: length first, then the text.
  std::wstring ErrorText(int code) const;

 private:
  pnxdiff::pnxdiffInterface* pvt_object = nullptr;
};

}  // namespace qx::test::diff
