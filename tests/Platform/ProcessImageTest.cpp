// A program that takes a process's place: the same process id and standard streams,
// its arguments whole, none of the process's other descriptors and no blocked
// signal; and a program that cannot run, found out before and by the replacement.
// Each replacement happens in a forked copy of the test.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Platform/Errors.h"
#include "Platform/ProcessImage.h"
#include "Platform/UniqueFd.h"
#include "Support/TempDir.h"

namespace {

using qx::platform::ProcessImage;
using qx::platform::UniqueFd;
namespace fs = std::filesystem;

struct Replaced {
  pid_t pid = -1;
  std::string output;
  int status = 0;
};

// Forks, blocks SIGUSR1 in the copy and has the image replace it; the copy's standard
// output is read until it ends.
Replaced ReplaceACopy(const ProcessImage& image) {
  int ends[2];
  EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  UniqueFd readEnd(ends[0]);
  UniqueFd writeEnd(ends[1]);
  Replaced replaced;
  replaced.pid = ::fork();
  if (replaced.pid == 0) {
    // System calls only: the test may have other threads.
    ::dup2(writeEnd.Get(), 1);
    sigset_t blocked;
    ::sigemptyset(&blocked);
    ::sigaddset(&blocked, SIGUSR1);
    ::sigprocmask(SIG_BLOCK, &blocked, nullptr);
    const int error = image.Replace();
    ::_exit(100 + error);
  }
  writeEnd.Reset();
  char buffer[4096];
  for (ssize_t got; (got = ::read(readEnd.Get(), buffer, sizeof buffer)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    replaced.output.append(buffer, static_cast<std::size_t>(got));
  }
  EXPECT_EQ(::waitpid(replaced.pid, &replaced.status, 0), replaced.pid);
  return replaced;
}

TEST(ProcessImageTest, TheProgramTakesTheProcessOverWithItsStandardStreamsOnly) {
  // A descriptor without close-on-exec, as a library may leave one.
  UniqueFd leaked(::open("/dev/null", O_RDONLY));
  ASSERT_TRUE(leaked.IsValid());
  const std::wstring fd = std::to_wstring(leaked.Get());
  const ProcessImage image(L"/bin/sh", {L"-c",
                                        L"echo $$; echo \"$1\"; test -e /proc/$$/fd/" + fd +
                                            L" && echo kept || echo closed; exec grep SigBlk /proc/self/status",
                                        L"sh", L"two words"});
  ASSERT_TRUE(image.CanRun());
  EXPECT_EQ(image.Program(), "/bin/sh");
  EXPECT_EQ(image.Arguments().back(), "two words");

  const Replaced replaced = ReplaceACopy(image);
  EXPECT_TRUE(WIFEXITED(replaced.status) && WEXITSTATUS(replaced.status) == 0) << replaced.status;
  EXPECT_EQ(replaced.output, std::to_string(replaced.pid) + "\ntwo words\nclosed\nSigBlk:\t0000000000000000\n");
}

// A restarted run's launcher is handed the folder's lock and the end signals: the
// descriptor goes over named in the environment, and the end signals stay blocked.
TEST(ProcessImageTest, APassedDescriptorAndTheHeldEndSignalsGoOver) {
  const struct {
    const char* name;
    bool hold;
    const char* blocked;
  } cases[] = {
      {"held", true, "SigBlk:\t0000000000004003\n"},
      {"not held", false, "SigBlk:\t0000000000000000\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ProcessImage image(L"/bin/sh", {L"-c", L"test -e /proc/$$/fd/$QX_PASSED && echo \"kept $QX_PASSED\"; "
                                           L"exec grep SigBlk /proc/self/status"});
    image.PassDescriptor(fd, "QX_PASSED");
    if (c.hold) image.HoldEndSignals();
    const Replaced replaced = ReplaceACopy(image);
    EXPECT_TRUE(WIFEXITED(replaced.status) && WEXITSTATUS(replaced.status) == 0) << replaced.status;
    EXPECT_EQ(replaced.output, "kept " + std::to_string(fd) + "\n" + c.blocked);
  }
}

TEST(ProcessImageTest, AProgramThatCannotRunIsFoundOutBeforeAndByTheReplacement) {
  qx::test::TempDir dir;
  std::ofstream(dir.Path() / "not-executable") << "#!/bin/sh\n";
  fs::create_directory(dir.Path() / "folder");
  const struct {
    const char* name;
    std::uint32_t error;
    int errnoValue;
  } cases[] = {
      {"missing", qx::platform::ERROR_FILE_NOT_FOUND, ENOENT},
      {"not-executable", qx::platform::ERROR_ACCESS_DENIED, EACCES},
      {"folder", qx::platform::ERROR_ACCESS_DENIED, EACCES},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessImage image((dir.Path() / c.name).wstring(), {});
    EXPECT_FALSE(image.CanRun());
    EXPECT_EQ(qx::platform::GetLastError(), c.error);
    const Replaced replaced = ReplaceACopy(image);
    EXPECT_TRUE(WIFEXITED(replaced.status) && WEXITSTATUS(replaced.status) == 100 + c.errnoValue)
        << replaced.status;
  }
}

}  // namespace
