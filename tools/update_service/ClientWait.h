#pragma once
// The waits of a connection's thread (the delay before an answer, the pacing of a
// slow body) end early when the client closes its end: its connection then ends at
// once, as a server that watches its sockets sees it, rather than when the wait is
// over and the next write fails.
#include <boost/asio/ip/tcp.hpp>
#include <chrono>

namespace update_service {

// Waits for the time; false, sooner, when the client has closed the connection.
bool WaitWhileClientStays(boost::asio::ip::tcp::socket& socket, std::chrono::nanoseconds time);

}  // namespace update_service
