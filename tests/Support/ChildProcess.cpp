/*
 * Starts a program with pipes on its standard input and output and lets a test talk to it, signal
 * it and collect its end. The constructor spawns the child and keeps the parent's two pipe ends.
 * ReadLine and ReadAll share one buffer, so bytes read past a line wait there for the next call.
 * Wait stores the status once the child is reaped, and from then on Kill and the destructor leave
 * the process number alone, since the system may reuse it.
 */
#include "Support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <thread>
#include <utility>

#include "Platform/SpawnAttributes.h"
#include "Platform/System.h"
#include "Platform/Text.h"
#include "Support/WaitFor.h"

namespace qx::test {
namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& environment) {
  int in[2];
  int out[2];
  // Close-on-exec keeps the original descriptors out of the child; only the duplicates on 0 and 1
  // survive. Otherwise the child would hold the write end of its own input and never see it end.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);

  std::vector<std::string> texts{program};
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  // The pointers lead into texts, which must not change or go away until the spawn.
  std::vector<char*> argv;
  for (std::string& t : texts) argv.push_back(t.data());
  argv.push_back(nullptr);

  std::map<std::string, std::string> merged;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    // Splits at the first equals sign, so A=b=c gives the name A and the value b=c.
    const std::size_t eq = entry.find('=');
    if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  // Given entries replace inherited ones of the same name, so the child sees each name once.
  for (const auto& [k, v] : environment) merged[k] = v;
  std::vector<std::string> envTexts;
  for (const auto& [k, v] : merged) envTexts.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (std::string& t : envTexts) envp.push_back(t.data());
  envp.push_back(nullptr);

  // The child starts with default signal handling: the programs under test keep
  // an ignored end signal ignored.
  const qx::platform::SpawnAttributes attributes;
  const int err = ::posix_spawn(&pvt_pid, program.c_str(), &actions, attributes.Get(), argv.data(), envp.data());
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  // The members take the descriptors before the error check, so the throw below releases them too.
  pvt_in.Reset(in[1]);
  pvt_out.Reset(out[0]);
  if (err != 0) {
    pvt_pid = -1;
    throw std::runtime_error("cannot start " + program);
  }
}

// The source's pid becomes -1, so its destructor neither kills nor reaps the child.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pvt_pid(std::exchange(other.pvt_pid, -1)),
      pvt_in(std::move(other.pvt_in)),
      pvt_out(std::move(other.pvt_out)),
      pvt_buffer(std::move(other.pvt_buffer)),
      pvt_status(other.pvt_status) {}

ChildProcess::~ChildProcess() {
  if (pvt_pid > 0 && !pvt_status) {
    ::kill(pvt_pid, SIGKILL);
    int status;
    ::waitpid(pvt_pid, &status, 0);
  }
}

std::string ChildProcess::HelperPath() {
  const std::string self = platform::ToUtf8(platform::GetExecutablePath());
  // Without a slash, rfind gives npos, and adding 1 wraps to 0: the folder is then empty.
  return self.substr(0, self.rfind('/') + 1) + "qx_test_child";
}

ChildProcess ChildProcess::Helper(const std::vector<std::string>& arguments,
                                  const std::map<std::string, std::string>& environment) {
  return ChildProcess(HelperPath(), arguments, environment);
}

std::optional<std::string> ChildProcess::ReadLine(std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + Deadline(timeout);
  for (;;) {
    // The buffer is searched before the clock is checked, so a line already received is returned
    // even with no time left.
    const std::size_t end = pvt_buffer.find('\n');
    if (end != std::string::npos) {
      std::string line = pvt_buffer.substr(0, end);
      pvt_buffer.erase(0, end + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0 || !pvt_out.IsValid()) return std::nullopt;
    pollfd p{pvt_out.Get(), POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char chunk[4096];
    const ssize_t n = ::read(pvt_out.Get(), chunk, sizeof chunk);
    if (n <= 0) return std::nullopt;
    pvt_buffer.append(chunk, static_cast<std::size_t>(n));
  }
}

std::string ChildProcess::ReadAll(std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + Deadline(timeout);
  std::string all;
  while (pvt_out.IsValid()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd p{pvt_out.Get(), POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char chunk[4096];
    const ssize_t n = ::read(pvt_out.Get(), chunk, sizeof chunk);
    if (n <= 0) break;
    pvt_buffer.append(chunk, static_cast<std::size_t>(n));
  }
  // Starts with what ReadLine left over, and leaves the buffer empty. When time runs out, this is
  // what came so far.
  all.swap(pvt_buffer);
  return all;
}

void ChildProcess::CloseInput() { pvt_in.Reset(); }

void ChildProcess::Kill(int signal) {
  if (pvt_pid > 0 && !pvt_status) ::kill(pvt_pid, signal);
}

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds timeout) {
  // A child can be reaped only once, so later calls get the stored status.
  if (pvt_status || pvt_pid <= 0) return pvt_status;
  const Clock::time_point deadline = Clock::now() + Deadline(timeout);
  for (;;) {
    int status = 0;
    // WNOHANG returns 0 while the child runs; the deadline is checked afterwards, so there is at
    // least one look.
    const pid_t r = ::waitpid(pvt_pid, &status, WNOHANG);
    if (r == pvt_pid) {
      pvt_status = status;
      return pvt_status;
    }
    if (r < 0 && errno != EINTR) return std::nullopt;
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace qx::test
