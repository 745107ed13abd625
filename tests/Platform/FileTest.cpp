/*
 * Opens paths of different kinds with links refused and checks which succeed, which error the
 * others give and that nothing behind a link is changed. The cases share one folder and run in
 * order, and the state of the files is checked after the loop. A last open without the refusal
 * shows that following links is still the default.
 */
#include "Platform/File.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Platform/Errors.h"
#include "Support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using qx::platform::File;

TEST(FileTest, RefusingLinksOpensOnlyARegularFileThePathItselfNames) {
  qx::test::TempDir dir;
  dir.WriteFile("target", "precious");
  dir.WriteFile("plain", "old");
  // Points at a file with content, so a CreateAlways that followed the link would empty it and be
  // noticed afterwards.
  fs::create_symlink(dir.Path() / "target", dir.Path() / "link");
  fs::create_symlink(dir.Path() / "missing", dir.Path() / "dangling");
  ASSERT_EQ(::mkfifo((dir.Path() / "fifo").c_str(), 0600), 0);
  fs::create_directory(dir.Path() / "folder");
  const struct {
    const char* name;
    File::Disposition disposition;
    std::uint32_t error;  // 0: opened
  } cases[] = {
      {"plain", File::Disposition::CreateAlways, 0},
      {"new", File::Disposition::OpenAlways, 0},
      {"link", File::Disposition::CreateAlways, qx::platform::ERROR_CANT_RESOLVE_FILENAME},
      {"link", File::Disposition::OpenExisting, qx::platform::ERROR_CANT_RESOLVE_FILENAME},
      // Not even made where a dangling link points.
      {"dangling", File::Disposition::OpenAlways, qx::platform::ERROR_CANT_RESOLVE_FILENAME},
      // A FIFO must not hang the open.
      {"fifo", File::Disposition::OpenAlways, qx::platform::ERROR_ACCESS_DENIED},
      {"folder", File::Disposition::OpenExisting, qx::platform::ERROR_ACCESS_DENIED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const File file = File::Open(dir.Wide(c.name), File::Access::ReadWrite, c.disposition, File::Links::Refuse);
    EXPECT_EQ(file.IsOpen(), c.error == 0);
    // The last error is compared only for refused opens; a successful one makes no promise about
    // it here.
    if (c.error != 0) {
      EXPECT_EQ(qx::platform::GetLastError(), c.error);
    }
  }
  EXPECT_EQ(dir.ReadFile("target"), "precious");
  EXPECT_FALSE(fs::exists(dir.Path() / "missing"));
  // The file held 3 bytes before, so size 0 shows that it was really cut.
  EXPECT_EQ(fs::file_size(dir.Path() / "plain"), 0u);  // CreateAlways still cuts its own file
  // Without the refusal a link leads to its target, as before.
  EXPECT_TRUE(File::Open(dir.Wide("link"), File::Access::Read, File::Disposition::OpenExisting).IsOpen());
}

}  // namespace
