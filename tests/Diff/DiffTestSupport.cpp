/*
 * Builds the material the diff tests work on and gives them access to the library under test. File
 * contents come from seeded generators, so a test sees the same bytes on every run, and Versions
 * writes an old and an edited new file into its own folder. Library loads the module once for the
 * whole process and holds one diff object taken from it, which it gives back when destroyed.
 */
#include "DiffTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

#include "Platform/Text.h"

namespace qx::test::diff {

std::wstring EngineFolder() { return platform::FromUtf8(PNXDIFF_MODULE_DIR); }

std::wstring IncompleteEngineFolder() { return platform::FromUtf8(PNXDIFF_INCOMPLETE_MODULE_DIR); }

std::string RandomBytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (auto& b : bytes) b = static_cast<char>(random() & 0xFF);
  return bytes;
}

std::string ScatteredEdits(std::string data, std::uint32_t seed, int edits) {
  std::mt19937 random(seed);
  if (data.empty()) return "new";
  for (int i = 0; i < edits; ++i) {
    const std::size_t at = random() % data.size();
    // One to sixteen bytes are overwritten, cut short at the end of the data so that the write
    // stays inside it.
    const std::size_t length = std::min<std::size_t>(1 + random() % 16, data.size() - at);
    for (std::size_t k = 0; k < length; ++k) data[at + k] = static_cast<char>(random() & 0xFF);
  }
  // Inserting at a third of the length shifts everything behind it, so the versions differ in size
  // and alignment even when `edits` is 0.
  data.insert(data.size() / 3, "inserted bytes");
  return data;
}

Versions::Versions(std::size_t size, std::uint32_t seed, int edits)
    : oldBytes(RandomBytes(size, seed)),
      newBytes(ScatteredEdits(oldBytes, seed + 1, edits)),
      oldPath(dir.WriteFile("old.bin", oldBytes)),
      newPath(dir.WriteFile("new.bin", newBytes)) {}

std::string ReadAll(const std::wstring& path) {
  std::ifstream in(std::filesystem::path(platform::ToUtf8(path)), std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteAll(const std::wstring& path, const std::string& bytes) {
  std::ofstream(std::filesystem::path(platform::ToUtf8(path)), std::ios::binary) << bytes;
}

bool Exists(const std::wstring& path) { return std::filesystem::exists(platform::ToUtf8(path)); }

const pnxdiff::PnxdiffModule& Library::Module() {
  static const pnxdiff::PnxdiffModule module = [] {
    pnxdiff::PnxdiffModule m;
    m.Load(EngineFolder());
    return m;
  }();
  return module;
}

Library::Library() {
  const auto& module = Module();
  // The expectation only records the failure. The return leaves the pointer null, which the
  // destructor copes with but -> and ErrorText do not.
  EXPECT_TRUE(module.IsLoaded()) << platform::ToUtf8(module.ErrorText());
  if (!module.IsLoaded()) return;
  pvt_object = module.getPnxdiff();
  if (pvt_object) pvt_object->setEngineFolder(EngineFolder().c_str());
}

Library::~Library() {
  if (pvt_object) Module().releasePnxDiff(pvt_object);
}

std::wstring Library::ErrorText(int code) const {
  int length = 0;
  pvt_object->getErrorText(code, nullptr, &length);
  std::vector<wchar_t> buffer(static_cast<std::size_t>(length), L'#');
  pvt_object->getErrorText(code, buffer.data(), &length);
  // The text is taken up to its first zero, so any filler behind the terminator is dropped.
  return std::wstring(buffer.data());
}

}  // namespace qx::test::diff
