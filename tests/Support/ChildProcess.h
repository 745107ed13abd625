#pragma once
// A real child process for tests: the helper program qx_test_child (next to the test
// programs) or any other, with pipes to its standard input and output.
#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Platform/UniqueFd.h"

namespace qx::test {

class ChildProcess {
 public:
  // Starts the program with the arguments (argv[0] is added) and extra environment.
  ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
               const std::map<std::string, std::string>& environment = {});
  // Kills the child if it still runs, and reaps it.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The helper program's path.
  static std::string HelperPath();
  // Starts the helper with its role and arguments.
  static ChildProcess Helper(const std::vector<std::string>& arguments,
                             const std::map<std::string, std::string>& environment = {});
  ChildProcess(ChildProcess&& other) noexcept;

  pid_t Pid() const { return pvt_pid; }
  // The next line of its standard output, without the line end; nothing when the output
  // ends or the time runs out.
  std::optional<std::string> ReadLine(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Everything left on its standard output until it closes.
  std::string ReadAll(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  void CloseInput();
  void Kill(int signal);
  // The raw wait status; nothing when the child has not ended in time.
  std::optional<int> Wait(std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  pid_t pvt_pid = -1;
  platform::UniqueFd pvt_in;
  platform::UniqueFd pvt_out;
  std::string pvt_buffer;
  std::optional<int> pvt_status;
};

}  // namespace qx::test
