#pragma once
// The listener on 127.0.0.1: one thread per connection, requests read with
// Beast and routed by path prefix to the handlers.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ConnectionGauge.h"
#include "FaultPlan.h"
#include "RequestHandler.h"

namespace update_service {

class HttpServer {
 public:
  explicit HttpServer(FaultOptions faults);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Routes requests whose path begins with prefix; the first route added that
  // matches wins. Routes marked fault-free never see the faults.
  void AddRoute(std::string prefix, std::shared_ptr<RequestHandler> handler, bool faultFree);

  // Appends a line for every request, as it arrives, to the file: its method, its
  // target, the number of its connection, the connections open then and its Range.
  void KeepRequestLog(const std::filesystem::path& file);

  const ConnectionGauge& Connections() const { return pvt_connections; }

  // Binds 127.0.0.1:port (0 picks a free port) and returns the port.
  std::uint16_t Listen(std::uint16_t port);
  // Accepts connections on the calling thread until the process ends.
  void Run();

 private:
  struct Route {
    std::string prefix;
    std::shared_ptr<RequestHandler> handler;
    bool faultFree;
  };

  void pvt_serve(boost::asio::ip::tcp::socket socket);
  // libtorrent: the connection's client said it is libtorrent (which names itself
  // only in the first request of a connection); updated here.
  void pvt_dispatch(boost::asio::ip::tcp::socket& socket, const HttpRequest& request, bool& keepOpen,
                    bool& libtorrent);
  void pvt_logRequest(const HttpRequest& request, std::uint64_t connection);

  boost::asio::io_context pvt_io;
  boost::asio::ip::tcp::acceptor pvt_acceptor{pvt_io};
  FaultPlan pvt_faults;
  std::vector<Route> pvt_routes;
  ConnectionGauge pvt_connections;
  std::mutex pvt_logLock;
  std::FILE* pvt_requestLog = nullptr;
};

// Splits a request target into its %-decoded path and its query; false when the
// path is not a clean absolute path (bad escapes, NUL, "." or ".." segments).
bool SplitTarget(const std::string& target, std::string& path, std::string& query);

}  // namespace update_service
