/*
 * Sends one answer over a connection, bending its body as the fault decision asks. An answer runs
 * BeginBody, then WriteBody as often as needed while it returns true, then EndBody; Reply and
 * Refuse do all three for small texts with body faults off. BeginBody fixes the limits that
 * WriteBody then checks against the count of bytes sent. Close clears the keep-open flag, which is
 * how a cut or a failed write reaches whoever asks KeepOpen.
 */
#include "Exchange.h"

#include <algorithm>
#include <boost/asio/write.hpp>
#include <chrono>
#include <vector>

#include "ClientWait.h"

namespace update_service {
namespace {

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// Holds references to the socket, the request and the plan, so all three must outlive the
// exchange.
Exchange::Exchange(boost::asio::ip::tcp::socket& socket, const HttpRequest& request, std::string path,
                   std::string query, FaultDecision faults, FaultPlan& plan)
    : pvt_socket(socket),
      pvt_request(request),
      pvt_path(std::move(path)),
      pvt_query(std::move(query)),
      pvt_faults(std::move(faults)),
      pvt_plan(plan),
      pvt_keepOpen(request.keep_alive()) {}

void Exchange::Reply(http::status status, const std::string& body, const std::string& contentType) {
  HttpHeader header{status, pvt_request.version()};
  // These answers carry no body at all.
  const bool bodiless = status == http::status::no_content || status == http::status::not_modified;
  header.set(http::field::content_type, contentType);
  // For HEAD, BeginBody announces the length but returns false, so no body follows.
  if (BeginBody(header, bodiless ? 0 : body.size(), false) && !bodiless) WriteBody(body.data(), body.size());
  EndBody();
}

void Exchange::Refuse() {
  const std::string body = "fault\n";
  HttpHeader header{static_cast<http::status>(pvt_faults.failStatus), pvt_request.version()};
  header.set(http::field::content_type, "text/plain");
  if (pvt_faults.retryAfter >= 0) header.set(http::field::retry_after, std::to_string(pvt_faults.retryAfter));
  if (BeginBody(header, body.size(), false)) WriteBody(body.data(), body.size());
  EndBody();
}

bool Exchange::BeginBody(HttpHeader& header, std::uint64_t length, bool faultable) {
  pvt_bodyFaults = faultable && pvt_faults.affected;
  pvt_sent = 0;
  pvt_bodyLimit = -1;
  header.set(http::field::server, "update_service");
  header.keep_alive(pvt_keepOpen);
  // At most one length fault applies, in this order: no length, short body, wrong length. Without
  // a length only the closing of the connection marks the body's end, hence no keep-alive.
  if (pvt_bodyFaults && (pvt_faults.noLength || pvt_faults.endless)) {
    header.erase(http::field::content_length);
    header.keep_alive(false);
    pvt_closeAfterBody = true;
  } else if (pvt_bodyFaults && pvt_faults.shortBody > 0 && length > 0) {
    // The answer says it is shorter than what it answers and is consistent with
    // that: the connection can carry the next request.
    pvt_bodyLimit = static_cast<std::int64_t>(length) - std::min<std::int64_t>(pvt_faults.shortBody, length);
    header.content_length(static_cast<std::uint64_t>(pvt_bodyLimit));
  } else if (pvt_bodyFaults && pvt_faults.lengthDelta != 0) {
    // A length of 1000 with a delta of -200 announces 800 while the handler still sends 1000. The
    // client can't tell where the next answer would start, so the connection has to close.
    const std::int64_t announced = static_cast<std::int64_t>(length) + pvt_faults.lengthDelta;
    header.content_length(static_cast<std::uint64_t>(announced < 0 ? 0 : announced));
    header.keep_alive(false);
    pvt_closeAfterBody = true;
  } else {
    header.content_length(length);
  }
  // Taken only when body bytes will follow, so HEAD and empty answers don't use up one of the
  // counted drops.
  if (pvt_bodyFaults && !IsHead() && length > 0) pvt_dropLimit = pvt_plan.TakeDropLimit();
  boost::beast::error_code ec;
  http::response_serializer<http::empty_body> serializer{header};
  http::write_header(pvt_socket, serializer, ec);
  if (ec) {
    Close();
    return false;
  }
  // Pacing is measured from here, after the header has gone out.
  pvt_paceStartNs = NowNs();
  return !IsHead();
}

void Exchange::pvt_pace(std::size_t size) {
  if (!pvt_bodyFaults || pvt_faults.rate <= 0) return;
  // Sleep until the bytes sent so far, this piece included, fit the rate.
  const std::int64_t due = pvt_paceStartNs + (pvt_sent + static_cast<std::int64_t>(size)) * 1000000000 / pvt_faults.rate;
  const std::int64_t wait = due - NowNs();
  // A client that leaves during the wait closes the socket here, and WriteBody notices by checking
  // it after the call.
  if (wait > 0 && !WaitWhileClientStays(pvt_socket, std::chrono::nanoseconds(wait))) Close();
}

bool Exchange::WriteBody(const char* data, std::size_t size) {
  if (!pvt_socket.is_open()) return false;
  // Past a short body's end the handler's bytes go nowhere.
  if (pvt_bodyLimit >= 0) {
    // With a limit of 700 and 600 sent, a call with 200 bytes sends 100 and counts all 200. The
    // count can thus pass the limit, which is why room is held at 0 or more. The inner call fits
    // the room exactly, so it doesn't recurse again.
    const std::int64_t room = std::max<std::int64_t>(0, pvt_bodyLimit - pvt_sent);
    if (static_cast<std::int64_t>(size) > room) {
      if (room > 0 && !WriteBody(data, static_cast<std::size_t>(room))) return false;
      pvt_sent += static_cast<std::int64_t>(size) - room;
      return true;
    }
  }
  bool cut = false;
  // A drop at 1000 with 900 sent trims a call of 300 bytes to 100, which still go out before the
  // cut. Reaching the limit exactly counts as a cut too.
  if (pvt_dropLimit >= 0 && pvt_sent + static_cast<std::int64_t>(size) >= pvt_dropLimit) {
    size = static_cast<std::size_t>(pvt_dropLimit - pvt_sent);
    cut = true;
  }
  // Slow answers go out in small pieces so that the client sees a steady trickle.
  const std::size_t piece = pvt_bodyFaults && pvt_faults.rate > 0
                                ? static_cast<std::size_t>(std::max<std::int64_t>(1, pvt_faults.rate / 20))
                                : size;
  while (size > 0) {
    const std::size_t n = std::min(size, piece);
    pvt_pace(n);
    if (!pvt_socket.is_open()) return false;
    boost::system::error_code ec;
    boost::asio::write(pvt_socket, boost::asio::buffer(data, n), ec);
    if (ec) {
      Close();
      return false;
    }
    pvt_sent += static_cast<std::int64_t>(n);
    data += n;
    size -= n;
  }
  if (cut) {
    // Either the connection stays open and silent until the client leaves, or it ends at once.
    if (pvt_faults.dropHold) {
      Stall();
    } else {
      Close();
    }
    return false;
  }
  return true;
}

void Exchange::EndBody() {
  if (pvt_bodyFaults && pvt_faults.endless && !IsHead()) {
    // The body never ends: filler until the client gives up (or a drop cuts it).
    const std::vector<char> filler(64 * 1024, 'x');
    while (WriteBody(filler.data(), filler.size())) {
    }
  }
  if (pvt_closeAfterBody || !pvt_keepOpen) Close();
}

void Exchange::Close() {
  // Cleared before the early return, so KeepOpen is false even if the socket was already closed.
  pvt_keepOpen = false;
  if (!pvt_socket.is_open()) return;
  boost::system::error_code ec;
  // Errors are ignored, since the peer may already be gone.
  pvt_socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
  pvt_socket.close(ec);
}

void Exchange::Stall() {
  // Whatever the client still sends is read and thrown away; the read failing is the sign that it
  // has left.
  char byte;
  boost::system::error_code ec;
  while (!ec) pvt_socket.read_some(boost::asio::buffer(&byte, 1), ec);
  Close();
}

}  // namespace update_service
