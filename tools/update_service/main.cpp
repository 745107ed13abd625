// update_service: the local update service for tests, benchmarks and the demo.
// Listens on 127.0.0.1 only; stops when standard input ends or the time limit passes,
// with a last line that says how many connections it held open at once.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "FileHandler.h"
#include "HttpServer.h"
#include "ServiceOptions.h"
#include "StatisticsSink.h"
#include "UpdateQueryHandler.h"

namespace {

[[noreturn]] void Stop(const update_service::ConnectionGauge& connections) {
  std::printf("most connections at once: %lld\n", static_cast<long long>(connections.Most()));
  std::fflush(stdout);
  std::fflush(stderr);
  // Connection threads may be blocked on sockets: leave without unwinding them.
  std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace update_service;
  ServiceOptions options;
  try {
    options = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const OptionError& e) {
    std::cerr << "update_service: " << e.what() << "\n\n" << OptionsHelp();
    return 2;
  }
  if (options.help) {
    std::cout << OptionsHelp();
    return 0;
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(options.root, ec)) {
    std::cerr << "update_service: not a folder: " << options.root << "\n";
    return 2;
  }

  try {
    HttpServer server(options.faults);
    if (!options.requestLog.empty()) server.KeepRequestLog(options.requestLog);
    server.AddRoute(options.statsPrefix, std::make_shared<StatisticsSink>(options.statsFile), !options.statsFaults);
    server.AddRoute(options.queryPath, std::make_shared<UpdateQueryHandler>(options.root), false);
    server.AddRoute("/", std::make_shared<FileHandler>(options.root), false);
    const std::uint16_t port = server.Listen(options.port);
    std::cout << "listening on 127.0.0.1:" << port << std::endl;

    std::thread([&server] {
      while (std::getchar() != EOF) {
      }
      Stop(server.Connections());
    }).detach();
    if (options.timeLimitSeconds > 0) {
      std::thread([&server, seconds = options.timeLimitSeconds] {
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        Stop(server.Connections());
      }).detach();
    }
    server.Run();
  } catch (const std::exception& e) {
    std::cerr << "update_service: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
