#include "Platform/FileLock.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "Platform/Errors.h"
#include "Platform/Text.h"
#include "Support/ChildProcess.h"
#include "Support/TempDir.h"

namespace {

using qx::platform::FileLock;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

TEST(FileLockTest, OneOwnerAtATimeAndAStartedProgramNeverKeepsIt) {
  qx::test::TempDir dir;
  const std::wstring path = dir.Wide("game.lock");
  FileLock first;
  ASSERT_EQ(first.Lock(path, 0), FileLock::Result::Acquired);
  EXPECT_TRUE(first.IsHeld());

  FileLock second;
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(second.Lock(path, 50), FileLock::Result::Held);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(50));
  EXPECT_FALSE(second.IsHeld());

  // A program started by the owner while it holds the lock inherits nothing of it.
  qx::test::ChildProcess child = qx::test::ChildProcess::Helper(
      {"hold-mutex", "qx_test_file_lock_" + std::to_string(::getpid())});
  ASSERT_EQ(child.ReadLine(), "locked");
  first.Release();
  EXPECT_EQ(second.Lock(path, 0), FileLock::Result::Acquired);
  child.CloseInput();
  EXPECT_TRUE(child.Wait());
}

TEST(FileLockTest, OnlyARegularFileIsLocked) {
  qx::test::TempDir dir;
  std::ofstream(dir.Path() / "file") << "x";
  fs::create_symlink(dir.Path() / "file", dir.Path() / "link");
  ASSERT_EQ(::mkfifo((dir.Path() / "fifo").c_str(), 0600), 0);
  fs::create_directory(dir.Path() / "folder");
  for (const char* name : {"link", "fifo", "folder"}) {
    SCOPED_TRACE(name);
    FileLock lock;
    // A FIFO must not hang the open.
    EXPECT_EQ(lock.Lock(dir.Wide(name), 0), FileLock::Result::Failed);
    EXPECT_NE(qx::platform::GetLastError(), qx::platform::ERROR_SUCCESS);
    EXPECT_FALSE(lock.IsHeld());
  }
}

// A lock given away stays held by its descriptor, and is taken back only through a
// descriptor of that very file that holds it.
TEST(FileLockTest, AGivenAwayLockIsAdoptedOnlyThroughItsOwnDescriptor) {
  qx::test::TempDir dir;
  const std::wstring path = dir.Wide("game.lock");
  std::ofstream(dir.Path() / "other.lock") << "";
  const struct {
    const char* name;
    bool detachedLock;  // the descriptor given is the held lock's
    const char* opened;  // else a descriptor of this file, the lock held by another object
    bool adopted;
  } cases[] = {
      {"the lock's own descriptor", true, nullptr, true},
      {"another file", false, "other.lock", false},
      {"the lock file while another holds its lock", false, "game.lock", false},
      {"no descriptor", false, nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FileLock owner;
    ASSERT_EQ(owner.Lock(path, 0), FileLock::Result::Acquired);
    int fd = -1;
    if (c.detachedLock) {
      fd = owner.Detach();
      EXPECT_FALSE(owner.IsHeld());
    } else if (c.opened != nullptr) {
      fd = ::open((dir.Path() / c.opened).c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
    }
    FileLock other;
    EXPECT_EQ(other.Lock(path, 0), FileLock::Result::Held);

    FileLock adopter;
    EXPECT_EQ(adopter.Adopt(fd, path), c.adopted);
    EXPECT_EQ(adopter.IsHeld(), c.adopted);
    if (c.adopted) {
      EXPECT_EQ(::fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
      EXPECT_EQ(other.Lock(path, 0), FileLock::Result::Held);
      adopter.Release();
      EXPECT_EQ(other.Lock(path, 0), FileLock::Result::Acquired);
    } else if (fd >= 0) {
      // Left as it was: still open, and the lock still its owner's.
      EXPECT_GE(::fcntl(fd, F_GETFD), 0);
      EXPECT_EQ(other.Lock(path, 0), FileLock::Result::Held);
      ::close(fd);
    }
  }
}

}  // namespace
