#pragma once
// Packages made by the 7z program for the archive tests: a tree of files with bytes
// that do not compress, packed into a multi-volume archive named as the update
// service names its volumes ("<name>.qxpkg.001", ...), and the checks that a folder
// holds exactly that tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Support/ChildProcess.h"

namespace qx::test {

// Relative path to size.
using TreeSpec = std::map<std::string, std::size_t>;

inline std::string PatternFileBytes(const std::string& name, std::size_t size) {
  std::mt19937 random(static_cast<unsigned>(std::hash<std::string>()(name)));
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

inline void WriteTree(const std::filesystem::path& folder, const TreeSpec& spec) {
  for (const auto& [name, size] : spec) {
    const std::filesystem::path path = folder / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << PatternFileBytes(name, size);
  }
}

inline std::string ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs the 7z program in the folder with the arguments; true when it succeeded.
inline bool Run7z(const std::filesystem::path& folder, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), {"-y", "-bd"});
  // The program runs in the folder: a shell-free "cd" through env's -C.
  std::vector<std::string> args = {"-C", folder.string(), "7z"};
  args.insert(args.end(), arguments.begin(), arguments.end());
  ChildProcess child("/usr/bin/env", args);
  child.ReadAll(std::chrono::seconds(120));
  const auto status = child.Wait(std::chrono::seconds(120));
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

// Packs every file of source into <output>/<name>.qxpkg.NNN volumes of volumeSize
// bytes; answers the volume paths in order. Earlier volumes of that name are removed
// first.
inline std::vector<std::filesystem::path> MakePackage(const std::filesystem::path& source, const std::filesystem::path& output,
                                                      const std::string& name, std::size_t volumeSize, bool solid) {
  std::filesystem::create_directories(output);
  const std::filesystem::path archive = output / (name + ".qxpkg");
  const auto volumeName = [&](int i) {
    const std::string number = std::to_string(i);
    return std::filesystem::path(archive.string() + "." + std::string(3 - std::min<std::size_t>(3, number.size()), '0') + number);
  };
  const std::string prefix = archive.filename().string() + ".";
  for (const auto& entry : std::filesystem::directory_iterator(output))
    if (entry.path().filename().string().rfind(prefix, 0) == 0) std::filesystem::remove(entry.path());
  const std::vector<std::string> args = {"a", "-t7z", solid ? "-ms=on" : "-ms=off", "-mx=1",
                                         "-v" + std::to_string(volumeSize) + "b", archive.string(), "."};
  EXPECT_TRUE(Run7z(source, args)) << "7z a " << archive;
  std::vector<std::filesystem::path> volumes;
  for (int i = 1; std::filesystem::exists(volumeName(i)); ++i) volumes.push_back(volumeName(i));
  return volumes;
}

inline std::vector<std::wstring> Wide(const std::vector<std::filesystem::path>& paths) {
  std::vector<std::wstring> wide;
  for (const auto& path : paths) wide.push_back(path.wstring());
  return wide;
}

// Every regular file below the folder, by relative path.
inline std::map<std::string, std::string> ReadTree(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  if (!std::filesystem::exists(folder)) return files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) files[std::filesystem::relative(entry.path(), folder).string()] = ReadWhole(entry.path());
  }
  return files;
}

// The folder holds exactly the spec's files with their bytes.
inline void ExpectTree(const std::filesystem::path& folder, const TreeSpec& spec) {
  const auto files = ReadTree(folder);
  EXPECT_EQ(files.size(), spec.size());
  for (const auto& [name, size] : spec) {
    const auto it = files.find(name);
    if (it == files.end()) {
      ADD_FAILURE() << name << " is missing";
      continue;
    }
    EXPECT_TRUE(it->second == PatternFileBytes(name, size)) << name << " differs";
  }
}

// Whatever files the folder holds are whole copies of the spec's: nothing partial.
inline void ExpectOnlyWholeFiles(const std::filesystem::path& folder, const TreeSpec& spec) {
  for (const auto& [name, bytes] : ReadTree(folder)) {
    const auto it = spec.find(name);
    if (it == spec.end()) {
      ADD_FAILURE() << name << " is not in the package";
      continue;
    }
    EXPECT_TRUE(bytes == PatternFileBytes(name, it->second)) << name << " is not whole";
  }
}

}  // namespace qx::test
