#pragma once
// What every fuzz target shares: a scratch game folder of its own (the current
// folder, the launcher's folder and the home of the registry store and the
// runtime folder), a log that drops its lines, the built-in texts, and the
// preferences as start-up leaves them. Prepare runs once, from
// LLVMFuzzerInitialize; the folder goes when the process ends normally.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qx::fuzz {

void Prepare();

// The scratch game folder.
const std::filesystem::path& Folder();

// The input as bytes.
std::string Bytes(const std::uint8_t* data, std::size_t size);

// Writes the bytes to a file in the scratch folder (made with its folders) and
// returns its path.
std::filesystem::path WriteFile(const std::string& name, const std::string& bytes);

// The input cut at NUL bytes: a list of words, as a program's arguments come.
std::vector<std::string> Words(const std::string& bytes);

// Makes the scratch game folder the current folder (app_type.xml is read from
// there) while it lives. The fuzzer itself needs the folder it was started in:
// its corpus and artifact paths may be relative.
class InGameFolder {
 public:
  InGameFolder();
  ~InGameFolder();
  InGameFolder(const InGameFolder&) = delete;
  InGameFolder& operator=(const InGameFolder&) = delete;

 private:
  std::filesystem::path pvt_previous;
};

// The preferences object back to its start-up state: the built-in game
// description and launch types, defaults set.
void ResetPreferences();

}  // namespace qx::fuzz
