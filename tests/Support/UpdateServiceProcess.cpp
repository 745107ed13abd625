/*
 * Runs the update service as a child process: closing its standard input asks it to stop, and its
 * standard output carries its port first and its connection peak at the end. The constructor
 * blocks until the port line arrives, so Url works as soon as the object exists. Both logs lie in
 * the object's own temporary folder, and the two readers parse them afresh on each call.
 * MostConnections uses up the output pipe, so it belongs after Stop or WaitForExit has returned
 * true.
 */
#include "Support/UpdateServiceProcess.h"

#include <boost/process.hpp>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace qx::test {

namespace bp = boost::process;

// Defined here so that boost::process stays out of the header; the streams are this side's ends of
// the pipes.
struct UpdateServiceProcess::Child {
  bp::opstream input;
  bp::ipstream output;
  bp::child process;
};

std::string UpdateServiceProcess::ProgramPath() {
  // A variable that is set but empty counts as unset.
  if (const char* path = std::getenv("QX_UPDATE_SERVICE"); path && *path) return path;
  return QX_UPDATE_SERVICE_PATH;
}

UpdateServiceProcess::UpdateServiceProcess(const std::filesystem::path& root,
                                           const std::vector<std::string>& options)
    : pvt_child(std::make_unique<Child>()) {
  // Port 0 lets the system pick a free port, so several services can run side by side.
  std::vector<std::string> args = {"--root", root.string(), "--port", "0", "--stats-file",
                                   (pvt_dir.Path() / "stats.log").string(), "--request-log",
                                   (pvt_dir.Path() / "requests.log").string()};
  args.insert(args.end(), options.begin(), options.end());
  pvt_child->process =
      bp::child(ProgramPath(), bp::args(args), bp::std_in < pvt_child->input, bp::std_out > pvt_child->output);
  std::string line;
  const std::string expected = "listening on 127.0.0.1:";
  if (!std::getline(pvt_child->output, line) || line.rfind(expected, 0) != 0) {
    // The destructor does not run for a constructor that throws, so the child is stopped here.
    Stop(std::chrono::seconds(5));
    throw std::runtime_error("update_service did not start: \"" + line + "\"");
  }
  pvt_port = static_cast<std::uint16_t>(std::stoi(line.substr(expected.size())));
}

UpdateServiceProcess::~UpdateServiceProcess() {
  if (!Stop(std::chrono::seconds(10)) && pvt_child->process.running()) {
    // Only a service that ignores the end of its input gets here.
    pvt_child->process.terminate();
  }
}

std::string UpdateServiceProcess::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(pvt_port) + path;
}

bool UpdateServiceProcess::Stop(std::chrono::milliseconds within) {
  if (pvt_child->input.pipe().is_open()) {
    pvt_child->input.flush();
    // The service sees the end of its input only once this end is closed. A second call finds the
    // pipe closed and just waits.
    pvt_child->input.pipe().close();
  }
  return WaitForExit(within);
}

bool UpdateServiceProcess::WaitForExit(std::chrono::milliseconds within) {
  if (!pvt_child->process.valid()) return true;
  // Polled: the library's timed wait may sleep its whole time even after the child ended.
  const auto deadline = std::chrono::steady_clock::now() + within;
  std::error_code ec;
  while (pvt_child->process.running(ec)) {
    if (ec || std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

int UpdateServiceProcess::ExitCode() const { return pvt_child->process.exit_code(); }

std::int64_t UpdateServiceProcess::MostConnections() {
  const std::string marker = "most connections at once: ";
  for (std::string line; std::getline(pvt_child->output, line);) {
    if (line.rfind(marker, 0) == 0) return std::stoll(line.substr(marker.size()));
  }
  return -1;
}

std::vector<UpdateServiceProcess::StatisticsRecord> UpdateServiceProcess::ReadStatistics() const {
  std::ifstream in(pvt_dir.Path() / "stats.log", std::ios::binary);
  std::vector<StatisticsRecord> records;
  std::string head;
  while (std::getline(in, head)) {
    std::istringstream fields(head);
    StatisticsRecord record;
    std::size_t length = 0;
    fields >> record.method >> record.target >> length;
    // The body is read by its length, not by lines, so line ends inside it do not split the
    // record.
    record.body.resize(length);
    in.read(record.body.data(), static_cast<std::streamsize>(length));
    in.get();  // the line end after the body
    records.push_back(std::move(record));
  }
  return records;
}

}  // namespace qx::test

namespace qx::test {

std::vector<UpdateServiceProcess::RequestRecord> UpdateServiceProcess::ReadRequests() const {
  std::ifstream in(pvt_dir.Path() / "requests.log", std::ios::binary);
  std::vector<RequestRecord> records;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    RequestRecord record;
    fields >> record.method >> record.target >> record.connection >> record.open;
    // The range is the rest of the line, so blanks inside it are kept.
    std::getline(fields >> std::ws, record.range);
    records.push_back(std::move(record));
  }
  return records;
}

}  // namespace qx::test
