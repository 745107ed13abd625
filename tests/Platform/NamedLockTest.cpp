/*
 * Checks a lock known by name across threads and processes, and the private folder and escaped
 * file names behind it. Each test builds its own lock name, and a second lock object of that name
 * on another thread, or a helper process, plays the competitor. Results cross threads through
 * atomics that are read after a join or polled. A helper reports "locked" once it holds the lock,
 * and that line must be read before the test tries the lock itself.
 */
#include "Platform/NamedLock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "Platform/Errors.h"
#include "Platform/RuntimeFolder.h"
#include "Platform/Text.h"
#include "Support/ChildProcess.h"
#include "Support/WaitFor.h"

namespace {

using namespace qx::platform;
using Clock = std::chrono::steady_clock;

// The process id keeps two runs of the tests apart, and `what` keeps the tests of one run apart.
// Equal calls give equal names, which is how the threads below reach the same lock.
std::wstring UniqueLockName(const char* what) {
  return FromUtf8(std::string("qx_test_") + what + "_" + std::to_string(::getpid()));
}

TEST(RuntimeFolderTest, PrivateFolderAndEscapedNames) {
  const std::string folder = RuntimeFolder();
  ASSERT_FALSE(folder.empty());
  struct stat st {};
  // lstat does not follow links, so a symbolic link in the folder's place would fail the directory
  // check.
  ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, ::geteuid());

  // The backslash, the slash, the space and the UTF-8 bytes of non-ASCII letters become % and two
  // hex digits, so a name cannot reach into another folder. ".." and the empty name get a leading
  // % instead: "%" + ".." + ".lock" is "%...lock".
  const struct {
    const wchar_t* name;
    const char* file;
  } cases[] = {
      {L"altv_launcher_mutex", "altv_launcher_mutex.lock"},
      {L"Global\\x/y", "Global%5Cx%2Fy.lock"},
      {L"..", "%...lock"},
      {L"", "%.lock"},
      {L"\u00e4 b", "%C3%A4%20b.lock"},
  };
  for (const auto& c : cases) EXPECT_EQ(RuntimeObjectPath(c.name, ".lock"), folder + "/" + c.file) << c.file;
}

TEST(NamedLockTest, OwningThreadCountsItsHoldsAndOthersWait) {
  NamedLock lock(UniqueLockName("recursion"));
  ASSERT_TRUE(lock.IsValid());
  EXPECT_EQ(lock.Lock(0), NamedLock::Result::Acquired);
  EXPECT_EQ(lock.Lock(0), NamedLock::Result::Acquired);

  // Another object of the same name on another thread must wait for both releases.
  std::atomic<int> outcome{-1};
  std::thread other([&] {
    NamedLock same(UniqueLockName("recursion"));
    outcome = static_cast<int>(same.Lock(30));
  });
  other.join();
  EXPECT_EQ(outcome.load(), static_cast<int>(NamedLock::Result::TimedOut));

  // Two holds less one leaves one, so the next thread must still be turned away.
  EXPECT_TRUE(lock.Unlock());
  std::thread stillHeld([&] {
    NamedLock same(UniqueLockName("recursion"));
    outcome = static_cast<int>(same.Lock(0));
  });
  stillHeld.join();
  EXPECT_EQ(outcome.load(), static_cast<int>(NamedLock::Result::TimedOut));

  EXPECT_TRUE(lock.Unlock());
  // The count is back at zero, so a third release is refused and the reason is left in the last
  // error.
  EXPECT_FALSE(lock.Unlock());
  EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);

  std::thread free([&] {
    NamedLock same(UniqueLockName("recursion"));
    outcome = static_cast<int>(same.Lock(0));
    same.Unlock();
  });
  free.join();
  EXPECT_EQ(outcome.load(), static_cast<int>(NamedLock::Result::Acquired));
}

TEST(NamedLockTest, AWaiterGetsTheLockWhenTheOwnerThreadReleases) {
  NamedLock lock(UniqueLockName("handover"));
  ASSERT_EQ(lock.Lock(NamedLock::kInfinite), NamedLock::Result::Acquired);
  std::atomic<bool> trying{false};
  std::atomic<int> outcome{-1};
  std::thread waiter([&] {
    NamedLock same(UniqueLockName("handover"));
    // Set before the blocking call, because nothing after it can run until the owner releases.
    trying = true;
    outcome = static_cast<int>(same.Lock(NamedLock::kInfinite));
    same.Unlock();
  });
  // On its way to the lock, the waiter must not get it while the owner holds it.
  EXPECT_TRUE(qx::test::WaitFor([&] { return trying.load(); }));
  // The wait is expected to run out: the outcome staying -1 for 20 ms shows that the waiter is
  // blocked.
  EXPECT_FALSE(qx::test::WaitFor([&] { return outcome.load() != -1; }, std::chrono::milliseconds(20)));
  // The release goes through the very object that took the lock but from another thread, so it
  // shows that ownership belongs to the thread.
  EXPECT_FALSE([&] {
    bool released = false;
    std::thread([&] { released = lock.Unlock(); }).join();  // not the owner
    return released;
  }());
  EXPECT_TRUE(lock.Unlock());
  waiter.join();
  EXPECT_EQ(outcome.load(), static_cast<int>(NamedLock::Result::Acquired));
}

TEST(NamedLockTest, AnotherProcessHoldsItThenDiesAndLeavesItAbandoned) {
  const std::wstring name = UniqueLockName("abandoned");
  qx::test::ChildProcess child = qx::test::ChildProcess::Helper({"hold-mutex", ToUtf8(name)});
  ASSERT_EQ(child.ReadLine(), "locked");

  NamedLock lock(name);
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(lock.Lock(100), NamedLock::Result::TimedOut);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(100));

  // SIGKILL leaves the helper no chance to release. Waiting for its end first makes sure the owner
  // is gone before the lock is tried.
  child.Kill(SIGKILL);
  ASSERT_TRUE(child.Wait());
  // Abandoned still makes the caller the owner, which is why the release that follows succeeds.
  EXPECT_EQ(lock.Lock(2000), NamedLock::Result::Abandoned);
  EXPECT_TRUE(lock.Unlock());
  // Released in order, it is an ordinary free lock again.
  EXPECT_EQ(lock.Lock(0), NamedLock::Result::Acquired);
  EXPECT_TRUE(lock.Unlock());
}

TEST(NamedLockTest, AnOrderlyReleaseByAnotherProcessIsNoAbandonment) {
  const std::wstring name = UniqueLockName("released");
  qx::test::ChildProcess child = qx::test::ChildProcess::Helper({"hold-mutex", ToUtf8(name)});
  ASSERT_EQ(child.ReadLine(), "locked");
  child.CloseInput();
  ASSERT_TRUE(child.Wait());
  NamedLock lock(name);
  EXPECT_EQ(lock.Lock(2000), NamedLock::Result::Acquired);
  lock.Unlock();
}

TEST(NamedLockTest, ANameTooLongForAFileGivesAnInvalidLock) {
  // 400 letters exceed the 255 bytes Linux file systems commonly allow for a file name.
  NamedLock lock(std::wstring(400, L'n'));
  EXPECT_FALSE(lock.IsValid());
  EXPECT_EQ(lock.Lock(0), NamedLock::Result::Failed);
  EXPECT_FALSE(lock.Unlock());
}

}  // namespace
