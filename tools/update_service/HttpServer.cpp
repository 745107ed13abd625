/*
 * Accepts loopback connections and runs one detached thread for each, which reads requests in turn
 * and answers them before reading the next. A request goes from pvt_serve through the log to
 * pvt_dispatch, which splits the target, picks the route, asks the fault plan and then lets either
 * a fault or the route's handler answer through an Exchange. The threads share the routes, the
 * fault plan, the connection gauge and the log; only log writing takes the mutex here. Routes and
 * the log must therefore be set up before Run, and Listen must come before it too.
 */
#include "HttpServer.h"

#include <boost/asio/ip/address_v4.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <charconv>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "ClientWait.h"

namespace update_service {

// Cuts at the first '?' and leaves the query undecoded. The segments are checked after decoding,
// so "%2e%2e" is refused just like "..". On false, path may hold only a part of the target, while
// query is already set.
bool SplitTarget(const std::string& target, std::string& path, std::string& query) {
  const auto mark = target.find('?');
  const std::string raw = target.substr(0, mark);
  query = mark == std::string::npos ? std::string() : target.substr(mark + 1);
  path.clear();
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '%') {
      path += raw[i];
      continue;
    }
    unsigned value = 0;
    const char* digits = raw.data() + i + 1;
    // Both hex digits must be there: "%4" at the end and "%4g" are refused, while "%41" gives 'A'.
    if (i + 2 >= raw.size() || std::from_chars(digits, digits + 2, value, 16).ptr != digits + 2) return false;
    path += static_cast<char>(value);
    i += 2;
  }
  if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) return false;
  std::size_t start = 1;
  // For "/a/b" the segments start at 1 and 3, and start = 5 ends the loop. Empty segments pass, so
  // "/" itself is accepted.
  while (start <= path.size()) {
    const auto end = std::min(path.find('/', start), path.size());
    const std::string segment = path.substr(start, end - start);
    if (segment == "." || segment == ".." || segment.find('\\') != std::string::npos) return false;
    start = end + 1;
  }
  return true;
}

HttpServer::HttpServer(FaultOptions faults) : pvt_faults(std::move(faults)) {}

HttpServer::~HttpServer() {
  if (pvt_requestLog) std::fclose(pvt_requestLog);
}

// Call this before Run: the connection threads test the pointer without taking the lock.
void HttpServer::KeepRequestLog(const std::filesystem::path& file) {
  pvt_requestLog = std::fopen(file.c_str(), "ab");
  if (!pvt_requestLog) throw std::runtime_error("cannot open the request log " + file.string());
}

void HttpServer::pvt_logRequest(const HttpRequest& request, std::uint64_t connection) {
  if (!pvt_requestLog) return;
  const auto range = request.find(http::field::range);
  // Gives for example "GET /a.bin 3 2 bytes=0-99": the third connection, with two open at that
  // moment.
  std::string line = std::string(request.method_string()) + " " + std::string(request.target()) + " " +
                     std::to_string(connection) + " " + std::to_string(pvt_connections.Open()) + " " +
                     (range == request.end() ? std::string("-") : std::string(range->value())) + "\n";
  // One line per request, without line breaks from the client.
  for (std::size_t i = 0; i + 1 < line.size(); ++i)
    if (line[i] == '\n' || line[i] == '\r') line[i] = ' ';
  // Flushed before the answer, so that a client that has its answer finds the line.
  std::lock_guard guard(pvt_logLock);
  // The connection threads share this stream; the lock keeps one line's write and flush together.
  std::fwrite(line.data(), 1, line.size(), pvt_requestLog);
  std::fflush(pvt_requestLog);
}

// Add routes before Run: the threads walk the vector without a lock and keep a pointer into it
// while a handler works, which a growing vector would leave dangling. Order matters too, so a
// longer prefix has to come before a shorter one that covers it.
void HttpServer::AddRoute(std::string prefix, std::shared_ptr<RequestHandler> handler, bool faultFree) {
  pvt_routes.push_back({std::move(prefix), std::move(handler), faultFree});
}

// These calls take no error code, so a failure such as a port in use throws. The port is read back
// from the acceptor because with port 0 the system chooses it during bind.
std::uint16_t HttpServer::Listen(std::uint16_t port) {
  const boost::asio::ip::tcp::endpoint endpoint(boost::asio::ip::address_v4::loopback(), port);
  pvt_acceptor.open(endpoint.protocol());
  // Must stand between open and bind to have an effect on the bind.
  pvt_acceptor.set_option(boost::asio::ip::tcp::acceptor::reuse_address(true));
  pvt_acceptor.bind(endpoint);
  pvt_acceptor.listen(boost::asio::socket_base::max_listen_connections);
  return pvt_acceptor.local_endpoint().port();
}

void HttpServer::Run() {
  for (;;) {
    boost::system::error_code ec;
    boost::asio::ip::tcp::socket socket(pvt_io);
    pvt_acceptor.accept(socket, ec);
    if (ec) continue;
    socket.set_option(boost::asio::ip::tcp::no_delay(true), ec);
    // The detached thread keeps using this object, so the server must stay alive as long as a
    // connection is being served.
    std::thread([this, s = std::move(socket)]() mutable { pvt_serve(std::move(s)); }).detach();
  }
}

void HttpServer::pvt_serve(boost::asio::ip::tcp::socket socket) {
  // Counts the connection as open until this function returns, by whichever way, and carries its
  // number for the log.
  const ConnectionGauge::Hold hold(pvt_connections);
  // Lives across the requests because a read may already have fetched the beginning of the next
  // one, which would otherwise be lost.
  boost::beast::flat_buffer buffer;
  bool keepOpen = true;
  bool libtorrent = false;
  while (keepOpen && socket.is_open()) {
    // A Beast parser reads one message, hence a new one for each request.
    http::request_parser<http::string_body> parser;
    // A body over 256 MiB makes the read fail, which ends the connection without an answer.
    parser.body_limit(256u * 1024 * 1024);
    boost::beast::error_code ec;
    http::read_header(socket, buffer, parser, ec);
    if (ec) break;
    // Uploads of unknown length wait for this before they send their body.
    const auto expect = parser.get().find(http::field::expect);
    if (expect != parser.get().end() && boost::beast::iequals(expect->value(), "100-continue")) {
      http::response<http::empty_body> goOn{http::status::continue_, parser.get().version()};
      http::write(socket, goOn, ec);
      if (ec) break;
    }
    http::read(socket, buffer, parser, ec);
    if (ec) break;
    pvt_logRequest(parser.get(), hold.Number());
    pvt_dispatch(socket, parser.get(), keepOpen, libtorrent);
  }
  boost::system::error_code ignored;
  socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
  socket.close(ignored);
}

void HttpServer::pvt_dispatch(boost::asio::ip::tcp::socket& socket, const HttpRequest& request, bool& keepOpen,
                              bool& libtorrent) {
  std::string path;
  std::string query;
  const bool clean = SplitTarget(std::string(request.target()), path, query);
  const Route* route = nullptr;
  if (clean) {
    for (const Route& candidate : pvt_routes) {
      if (path.rfind(candidate.prefix, 0) == 0) {
        route = &candidate;
        break;
      }
    }
  }
  const auto agent = request.find(http::field::user_agent);
  libtorrent |= agent != request.end() && IsLibtorrentAgent(std::string(agent->value()));
  const bool webSeed = IsWebSeedRequest(query, libtorrent);
  // Decide also counts requests, so it is called once here, and not at all for bad targets,
  // unknown paths and fault-free routes; those never use up a "first N" fault.
  const FaultDecision faults = route && !route->faultFree
                                   ? pvt_faults.Decide(std::string(request.method_string()), path, query, webSeed)
                                   : FaultDecision();
  // The connection's own thread waits: other connections are answered meanwhile.
  if (faults.delayMs > 0 && !WaitWhileClientStays(socket, std::chrono::milliseconds(faults.delayMs))) {
    keepOpen = false;
    return;
  }
  Exchange exchange(socket, request, path, query, faults, pvt_faults);
  if (!clean) {
    exchange.Reply(http::status::bad_request, "bad request target\n");
  } else if (!route) {
    exchange.Reply(http::status::not_found, "not found\n");
  } else if (!faults.location.empty()) {
    HttpHeader header{http::status::found, request.version()};
    header.set(http::field::location, faults.location);
    exchange.BeginBody(header, 0, false);
    exchange.EndBody();
  } else if (faults.close) {
    exchange.Close();
  } else if (faults.failStatus != 0) {
    exchange.Refuse();
  } else if (faults.stall) {
    exchange.Stall();
  } else {
    route->handler->Handle(exchange);
  }
  // Read last, since the answer given above can change whether the connection may go on.
  keepOpen = exchange.KeepOpen();
}

}  // namespace update_service
