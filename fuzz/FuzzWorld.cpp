/*
 * Builds the world the fuzz targets run in and puts its shared state back between inputs. Prepare
 * makes a uniquely named temporary folder, keeps its path in one function-local slot, registers
 * its removal at exit and points the environment variables and the launcher's singletons into it.
 * Folder, WriteFile and InGameFolder read that slot, so Prepare has to run before them.
 */
#include "FuzzWorld.h"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <system_error>

#include "Base/qxLog.h"
#include "Base/qxPathVariables.h"
#include "Config/qxLauncherInfoSingle.h"
#include "Config/qxLocalizedResources.h"

namespace qx::fuzz {
namespace {

namespace fs = std::filesystem;

fs::path& FolderSlot() {
  static fs::path folder;
  return folder;
}

void RemoveFolder() {
  std::error_code ignored;
  fs::remove_all(FolderSlot(), ignored);
}

fs::path MakeFolder() {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate = fs::temp_directory_path() / ("qx-fuzz-" + std::to_string(random()));
    std::error_code error;
    // create_directory returns false for a folder that already exists, so a taken name leads to
    // another attempt and not to a shared folder.
    if (fs::create_directory(candidate, error)) return candidate;
  }
  std::abort();
}

}  // namespace

void Prepare() {
  if (!FolderSlot().empty()) return;
  const fs::path folder = MakeFolder();
  FolderSlot() = folder;
  // The slot was constructed by the calls above, before this registration, so at exit the handler
  // runs first and can still read the path.
  std::atexit(RemoveFolder);

  // Named locks and events want a private runtime folder.
  const fs::path runtime = folder / "runtime";
  fs::create_directory(runtime);
  fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
  fs::create_directory(folder / "game");
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
  ::setenv("QX_REGISTRY_FILE", (folder / "registry.reg").c_str(), 1);

  // Lines would otherwise wait in memory for a sink that never comes.
  SetLogSink([](const wchar_t*) { return true; });
  utils::PathVariables::Instance().Init((folder / "game").wstring(), L"altv_launcher");
  utils::LocalizedResources::Instance().LoadFromUrl(L"res://altvlauncher/htm/global/data/localized/launcher_res.xml");
  utils::InstallPreferencesSources();
  const InGameFolder inGame;
  ResetPreferences();
}

const fs::path& Folder() { return FolderSlot(); }

std::string Bytes(const std::uint8_t* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

fs::path WriteFile(const std::string& name, const std::string& bytes) {
  const fs::path path = Folder() / "game" / name;
  fs::create_directories(path.parent_path());
  // The stream is a temporary, so the file is flushed and closed before the path is returned.
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

std::vector<std::string> Words(const std::string& bytes) {
  std::vector<std::string> words;
  std::size_t at = 0;
  // The bound includes the end, so empty input gives one empty word and "a\0" gives "a" and an
  // empty word.
  while (at <= bytes.size()) {
    std::size_t end = bytes.find('\0', at);
    if (end == std::string::npos) end = bytes.size();
    words.push_back(bytes.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

InGameFolder::InGameFolder() : pvt_previous(fs::current_path()) { fs::current_path(Folder() / "game"); }

InGameFolder::~InGameFolder() {
  std::error_code ignored;
  fs::current_path(pvt_previous, ignored);
}

void ResetPreferences() {
  auto prefs = utils::LauncherInfoSingle::GetLocked();
  prefs->CopyFrom(std::make_shared<utils::LauncherInfo>());
  prefs->ForgetWrittenTree();
  prefs->GetChainsConfig().LoadChainsConfig(String());
  prefs->GetLaunchTypesConfig().Load(String());
  prefs->SetDefaults();
}

}  // namespace qx::fuzz
