// A check list (<version>_<part>.filelist.txt) read into the files the integrity
// check compares, against a game folder on disk.
#include <cstddef>
#include <cstdint>

#include "Actions/Integrity/IntegrityFile.h"
#include "Base/qxPathVariables.h"
#include "FuzzWorld.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qx::fuzz::Prepare();
  // A folder and a link that leaves the game folder, for the listed paths to meet.
  qx::fuzz::WriteFile("data/file.bin", "x");
  std::error_code ignored;
  std::filesystem::create_directory_symlink("/tmp", qx::fuzz::Folder() / "game" / "outside", ignored);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = qx::fuzz::Bytes(data, size);
  const qx::String root = qx::utils::PathVariables::Instance().GetWorkingDirUnc();
  ReadCheckListFiles(text, root, [](IntegrityFile file) {
    file.GetUrl();
    file.GetTorrentUrl();
    file.GetLocalPath();
    file.GetDownloadPath();
    file.Describe();
  });
  return 0;
}
