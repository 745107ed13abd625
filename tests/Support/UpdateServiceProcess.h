#pragma once
// The local update service as a child process: started on a free port of
// 127.0.0.1, stopped by closing its standard input. Its statistics requests are
// kept in a file of its own that ReadStatistics parses, and every request in a
// log that ReadRequests parses.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Support/TempDir.h"

namespace qx::test {

class UpdateServiceProcess {
 public:
  struct RequestRecord {
    std::string method;
    std::string target;  // path and query as sent
    std::uint64_t connection = 0;  // its connection: 1, 2, ... in the order the service accepted them
    std::int64_t open = 0;         // the connections the service held open when it came, its own included
    std::string range;             // the Range field; "-" when none
  };
  struct StatisticsRecord {
    std::string method;
    std::string target;  // path and query as sent
    std::string body;
  };

  // Serves root with the given extra options (see update_service --help).
  // Throws std::runtime_error when the service does not come up.
  explicit UpdateServiceProcess(const std::filesystem::path& root, const std::vector<std::string>& options = {});
  // Closes the service's standard input and waits for it to end.
  ~UpdateServiceProcess();
  UpdateServiceProcess(const UpdateServiceProcess&) = delete;
  UpdateServiceProcess& operator=(const UpdateServiceProcess&) = delete;

  std::uint16_t Port() const { return pvt_port; }
  // "http://127.0.0.1:PORT" followed by the path.
  std::string Url(const std::string& path) const;
  std::vector<StatisticsRecord> ReadStatistics() const;
  // Every request the service received, in arrival order.
  std::vector<RequestRecord> ReadRequests() const;

  // Closes standard input; true when the service ended within the time.
  bool Stop(std::chrono::milliseconds within);
  // After the service ended: the most connections it held open at once, from its
  // last line; -1 when it did not say.
  std::int64_t MostConnections();
  // Waits for the service to end by itself; true when it did within the time.
  bool WaitForExit(std::chrono::milliseconds within);
  int ExitCode() const;

  // The program: $QX_UPDATE_SERVICE, else the one this build made.
  static std::string ProgramPath();

 private:
  struct Child;
  TempDir pvt_dir;
  std::unique_ptr<Child> pvt_child;
  std::uint16_t pvt_port = 0;
};

}  // namespace qx::test
