#pragma once
// One request on a connection and the means to answer it. Body faults (rate,
// drop, wrong or missing length) are applied here, so handlers only say what
// to send.
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http.hpp>
#include <cstdint>
#include <string>

#include "FaultPlan.h"

namespace update_service {

namespace http = boost::beast::http;
using HttpRequest = http::request<http::string_body>;
using HttpHeader = http::response<http::empty_body>;

class Exchange {
 public:
  Exchange(boost::asio::ip::tcp::socket& socket, const HttpRequest& request, std::string path, std::string query,
           FaultDecision faults, FaultPlan& plan);
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  const HttpRequest& Request() const { return pvt_request; }
  // The target's path, %-decoded, without the query.
  const std::string& Path() const { return pvt_path; }
  const std::string& Query() const { return pvt_query; }
  bool IsHead() const { return pvt_request.method() == http::verb::head; }
  const FaultDecision& Faults() const { return pvt_faults; }

  // A whole answer with a short body, free of body faults.
  void Reply(http::status status, const std::string& body, const std::string& contentType = "text/plain");
  // The fault's status instead of the resource, with its Retry-After when it has one.
  void Refuse();
  // Sends the header of an answer whose body of length bytes follows through
  // WriteBody (nothing follows for HEAD). With faultable set, the body faults apply.
  bool BeginBody(HttpHeader& header, std::uint64_t length, bool faultable);
  // False when the connection is gone or was cut on purpose.
  bool WriteBody(const char* data, std::size_t size);
  // Ends the answer; closes the connection when the answer requires it.
  void EndBody();

  // Whether the connection can carry another request.
  bool KeepOpen() const { return pvt_keepOpen; }
  // Closes the connection at once.
  void Close();
  // Waits, sending nothing, until the client goes away.
  void Stall();

 private:
  void pvt_pace(std::size_t size);

  boost::asio::ip::tcp::socket& pvt_socket;
  const HttpRequest& pvt_request;
  std::string pvt_path;
  std::string pvt_query;
  FaultDecision pvt_faults;
  FaultPlan& pvt_plan;
  bool pvt_keepOpen;
  bool pvt_closeAfterBody = false;
  bool pvt_bodyFaults = false;
  std::int64_t pvt_dropLimit = -1;
  // The body bytes that go out at most (a short body); -1: all.
  std::int64_t pvt_bodyLimit = -1;
  std::int64_t pvt_sent = 0;
  std::int64_t pvt_paceStartNs = 0;
};

}  // namespace update_service
